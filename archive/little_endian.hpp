/*
 * Reads and writes unsigned integers least significant byte first, through raw byte pointers or
 * onto the end of a byte vector. The 64-bit forms are built from two 32-bit halves, low half
 * first.
 */
#pragma once

// Little-endian integers as both archive formats store them.

#include <cstdint>
#include <vector>

namespace archive {

inline std::uint16_t load_u16le(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t load_u32le(const std::uint8_t* bytes) {
    // Each byte is widened to 32 bits before its shift, so the shift by 24 cannot overflow a
    // signed int. The bytes 01 02 03 04 give 0x04030201.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint64_t load_u64le(const std::uint8_t* bytes) {
    return std::uint64_t{load_u32le(bytes)} | std::uint64_t{load_u32le(bytes + 4)} << 32;
}

inline void store_u32le(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void append_u32le(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    std::uint8_t encoded[4];
    store_u32le(encoded, value);
    bytes.insert(bytes.end(), encoded, encoded + 4);
}

inline void store_u64le(std::uint8_t* bytes, std::uint64_t value) {
    store_u32le(bytes, static_cast<std::uint32_t>(value));
    store_u32le(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace archive
