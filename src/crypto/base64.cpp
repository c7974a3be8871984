/*
 * Wraps libsodium's Base64 with the standard alphabet and padding. Both functions call
 * ensure_sodium first. Decoding fails, rather than returning a prefix, when any character is left
 * unparsed.
 */
#include "src/crypto/base64.hpp"

#include <sodium.h>

#include "src/crypto/sodium.hpp"

namespace halvern::crypto {

namespace {
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    ensure_sodium();
    // The length libsodium gives includes the terminating zero it writes.
    std::string text(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
    // Drops the terminating zero, so the string holds only the Base64 text.
    text.pop_back();
    return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    ensure_sodium();
    // Every 4 characters give at most 3 bytes, and the extra 3 cover a length that is not a
    // multiple of four. Eight characters get room for 9 bytes.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // libsodium stops at the first character it does not accept and reports where. The end check
    // rejects that case, so "QQ==!" fails.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          kVariant) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    // Keeps only the bytes actually decoded.
    bytes.resize(length);
    return bytes;
}

}  // namespace halvern::crypto
