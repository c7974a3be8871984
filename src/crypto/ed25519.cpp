/*
 * Wraps libsodium's Ed25519 calls into key generation, detached signing, verification and
 * conversion to and from Base64 text. Every parse goes through decode_exactly, which trims white
 * space, decodes, checks the exact length and copies into a fixed array. Secret bytes are wiped
 * wherever they pass: in decode buffers, in temporary arrays, and in SecretKey on move and
 * destruction. Key generation, signing and verification first call ensure_sodium.
 */
#include "src/crypto/ed25519.hpp"

#include <sodium.h>

#include <algorithm>

#include <fmt/format.h>

#include "src/crypto/base64.hpp"
#include "src/crypto/sodium.hpp"

namespace halvern::crypto {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // find_last_not_of cannot miss here because `first` was found; for "  ab\n", first is 2 and
    // last is 3, giving a length of 2.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Decodes Base64 text of exactly N bytes into `out`.
template <std::size_t N>
common::Status decode_exactly(std::string_view text, std::array<std::uint8_t, N>& out, const char* what) {
    auto bytes = base64_decode(trimmed(text));
    const bool fits = bytes && bytes->size() == N;
    if (fits) std::copy(bytes->begin(), bytes->end(), out.begin());
    // The decoded buffer is wiped whether or not its size matched, since it may hold a secret key.
    if (bytes) sodium_memzero(bytes->data(), bytes->size());
    // The message names only `what` and N, never the text itself.
    if (!fits) return common::fail(fmt::format("{} is not {} bytes in Base64", what, N));
    return {};
}

}  // namespace

// The moved-from key is zeroed, so only the new object still holds the bytes.
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) {
    sodium_memzero(other.bytes_.data(), other.bytes_.size());
}

SecretKey::~SecretKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

PublicKey SecretKey::public_key() const {
    PublicKey key;
    crypto_sign_ed25519_sk_to_pk(key.data(), bytes_.data());
    return key;
}

SecretKey generate_secret_key() {
    ensure_sodium();
    PublicKey public_key;
    SecretKey::Bytes secret;
    // The generated public key is discarded; public_key() can derive it again from the secret key.
    crypto_sign_ed25519_keypair(public_key.data(), secret.data());
    SecretKey key(secret);
    // The stack array is wiped once SecretKey holds its own copy.
    sodium_memzero(secret.data(), secret.size());
    return key;
}

Signature sign(std::string_view message, const SecretKey& key) {
    ensure_sodium();
    Signature signature;
    // No length output is requested because Signature already has the fixed signature size.
    crypto_sign_ed25519_detached(signature.data(), nullptr,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                 key.bytes().data());
    return signature;
}

bool verify(std::string_view message, const Signature& signature, const PublicKey& key) {
    ensure_sodium();
    // libsodium returns 0 only for a valid signature, so any other value becomes false.
    return crypto_sign_ed25519_verify_detached(signature.data(),
                                               reinterpret_cast<const unsigned char*>(message.data()),
                                               message.size(), key.data()) == 0;
}

std::string to_text(const PublicKey& key) { return base64_encode(key); }
std::string to_text(const Signature& signature) { return base64_encode(signature); }
std::string secret_key_text(const SecretKey& key) { return base64_encode(key.bytes()); }

common::Result<PublicKey> parse_public_key(std::string_view text) {
    PublicKey key;
    TRY(decode_exactly(text, key, "A public key"));
    return key;
}

common::Result<Signature> parse_signature(std::string_view text) {
    Signature signature;
    TRY(decode_exactly(text, signature, "A signature"));
    return signature;
}

common::Result<SecretKey> parse_secret_key(std::string_view text) {
    SecretKey::Bytes bytes;
    auto decoded = decode_exactly(text, bytes, "A secret key");
    // The key is built before the decode result is checked, so the local array is wiped on both
    // paths; on failure the key's destructor wipes its own copy.
    SecretKey key(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    if (!decoded) return common::fail(decoded.error());
    return key;
}

}  // namespace halvern::crypto
