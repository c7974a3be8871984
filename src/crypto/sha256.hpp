#pragma once

// SHA-256 digests, fed piece by piece as the bytes go by. The platform computes them (libcrypto on Linux,
// CNG on Windows), with the processor's SHA instructions where it has them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything given to update so far.
    Sha256Digest finish() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of a whole file, read piece by piece.
common::Result<Sha256Digest> sha256_of_file(const std::filesystem::path& path);

}  // namespace halvern::crypto
