#pragma once

// The 46-byte header at the start of every GRF archive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/archive_error.hpp"

namespace archive::grf {

inline constexpr std::size_t kHeaderSize = 46;
inline constexpr std::size_t kKeySize = 14;
// The count field holds the entry count plus the seed plus this bias.
inline constexpr std::uint32_t kCountBias = 7;

using GrfKey = std::array<std::uint8_t, kKeySize>;
using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

struct GrfHeader {
    GrfKey key{};
    std::uint32_t table_offset = 0;  // position of the file table minus the header size
    std::uint32_t seed = 0;
    std::uint32_t count_field = 0;
    std::uint32_t version_major = 0;
    std::uint32_t version_minor = 0;

    std::uint32_t file_count() const { return count_field - seed - kCountBias; }  // wraps, as stored
};

// The key this library writes: the bytes 0x01 to 0x0E.
GrfKey written_key();

// Whether `bytes` begins with the signature "Master of Magic" and its zero byte.
bool has_grf_signature(std::span<const std::uint8_t> bytes);

// "Failed to parse archive (header)" when the signature does not match.
ArchiveResult<GrfHeader> decode_header(const HeaderBytes& bytes);
HeaderBytes encode_header(const GrfHeader& header);

}  // namespace archive::grf
