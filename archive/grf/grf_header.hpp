#pragma once

// The 46-byte header at the start of every GRF archive. Up to version 2.x it holds the signature
// "Master of Magic", the key, a 32-bit table offset, a seed and the entry count plus the seed plus 7;
// version 0x300 holds any 16 bytes in front of the key, a 64-bit table offset where the seed was, and
// the plain entry count.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/archive_error.hpp"
#include "archive/grf/grf_format.hpp"

namespace archive::grf {

inline constexpr std::size_t kHeaderSize = 46;
inline constexpr std::size_t kKeySize = 14;
// The count field holds the entry count plus the seed plus this bias, before version 0x300.
inline constexpr std::uint32_t kCountBias = 7;
// A version 0x300 table offset keeps its top three bytes zero: anything else is no archive this library
// takes for one.
inline constexpr std::uint64_t kMaxWideTableOffset = (std::uint64_t{1} << 40) - 1;

using GrfKey = std::array<std::uint8_t, kKeySize>;
using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

struct GrfHeader {
    GrfSignature signature = kMasterOfMagic;
    GrfKey key{};
    std::uint64_t table_offset = 0;  // position of the file table minus the header size
    std::uint32_t seed = 0;          // before version 0x300 only
    std::uint32_t count_field = 0;
    std::uint32_t version = 0;  // the 32-bit field as stored: major in its second byte, minor in its first

    bool has_wide_positions() const { return version == kVersion300; }
    std::uint32_t version_major() const { return (version >> 8) & 0xFF; }
    std::uint32_t version_minor() const { return version & 0xFF; }
    std::uint32_t file_count() const {  // wraps, as stored
        return has_wide_positions() ? count_field : count_field - seed - kCountBias;
    }

    friend bool operator==(const GrfHeader&, const GrfHeader&) = default;
};

// The key this library writes: the bytes 0x01 to 0x0E.
GrfKey written_key();

// Whether `bytes` begins with the signature "Master of Magic" and its zero byte.
bool has_grf_signature(std::span<const std::uint8_t> bytes);
// Whether `bytes` begin as a GRF header: the signature, or the version field of 0x300, whose archives may
// carry other signatures.
bool begins_as_grf(std::span<const std::uint8_t> bytes);

// "Failed to parse archive (header)" when the signature does not match (version 0x300 is not checked for
// one) or a version 0x300 table offset has any of its top three bytes set.
ArchiveResult<GrfHeader> decode_header(const HeaderBytes& bytes);
HeaderBytes encode_header(const GrfHeader& header);

}  // namespace archive::grf
