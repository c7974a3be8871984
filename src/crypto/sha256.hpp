#pragma once

// SHA-256 digests, fed piece by piece as the bytes go by.

#include <sodium/crypto_hash_sha256.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::crypto {

using Sha256Digest = std::array<std::uint8_t, crypto_hash_sha256_BYTES>;

class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    // The digest of everything given to update so far.
    Sha256Digest finish() const;

private:
    crypto_hash_sha256_state state_;
};

// The digest of a whole file, read piece by piece.
common::Result<Sha256Digest> sha256_of_file(const std::filesystem::path& path);

}  // namespace halvern::crypto
