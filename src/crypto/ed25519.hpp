#pragma once

// Ed25519 signatures: key pairs, detached signatures over whole messages, and their Base64 text forms.

#include <sodium/crypto_sign_ed25519.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::crypto {

using PublicKey = std::array<std::uint8_t, crypto_sign_ed25519_PUBLICKEYBYTES>;
using Signature = std::array<std::uint8_t, crypto_sign_ed25519_BYTES>;

// A secret key, wiped from memory when it goes.
class SecretKey {
public:
    using Bytes = std::array<std::uint8_t, crypto_sign_ed25519_SECRETKEYBYTES>;

    explicit SecretKey(const Bytes& bytes) : bytes_(bytes) {}
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&&) = delete;
    ~SecretKey();

    const Bytes& bytes() const { return bytes_; }
    PublicKey public_key() const;

private:
    Bytes bytes_;
};

SecretKey generate_secret_key();

Signature sign(std::string_view message, const SecretKey& key);
bool verify(std::string_view message, const Signature& signature, const PublicKey& key);

// Text forms: the key or signature bytes in Base64.
std::string to_text(const PublicKey& key);
std::string to_text(const Signature& signature);
// The secret key's text, for its key file only: never to be shown.
std::string secret_key_text(const SecretKey& key);

// Parsing the text forms; surrounding white space is ignored. The errors never repeat the text, since a
// secret key's text must not be shown.
common::Result<PublicKey> parse_public_key(std::string_view text);
common::Result<Signature> parse_signature(std::string_view text);
common::Result<SecretKey> parse_secret_key(std::string_view text);

}  // namespace halvern::crypto
