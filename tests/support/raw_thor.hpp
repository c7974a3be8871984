#pragma once

// THOR archives put together byte by byte, for cases the writer would never produce.

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/thor/thor_format.hpp"
#include "archive/zlib_stream.hpp"

namespace archive::thor::testing {

inline std::string u16le(std::uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::string u32le(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

inline std::string zlib(std::string_view content) {
    const auto compressed =
        deflate_buffer(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    return {compressed->begin(), compressed->end()};
}

// The header up to and including the target name.
inline std::string raw_header(std::uint16_t mode, std::string_view target = "", std::uint8_t merging = 1,
                              std::uint32_t file_count = 0) {
    return std::string(kSignature) + static_cast<char>(merging) + u32le(file_count) + u16le(mode) +
           static_cast<char>(target.size()) + std::string(target);
}

inline std::string kept_record(std::string_view name, std::uint32_t offset, std::uint32_t size_compressed,
                               std::uint32_t size) {
    return static_cast<char>(name.size()) + std::string(name) + '\0' + u32le(offset) +
           u32le(size_compressed) + u32le(size);
}

inline std::string removed_record(std::string_view name) {
    return static_cast<char>(name.size()) + std::string(name) + '\x01';
}

// Position of the first data byte in raw_multiple_files with an empty target name.
inline constexpr std::uint32_t kRawDataStart = 32 + 8;

// A MultipleFiles archive with no target name: header, table location, `data` from kRawDataStart on,
// then the compressed table.
inline std::string raw_multiple_files(std::string_view data, std::string_view table_records,
                                      std::uint32_t file_count = 0) {
    const std::string table = zlib(table_records);
    return raw_header(static_cast<std::uint16_t>(ThorMode::MultipleFiles), "", 1, file_count) +
           u32le(static_cast<std::uint32_t>(table.size())) +
           u32le(kRawDataStart + static_cast<std::uint32_t>(data.size())) + std::string(data) + table;
}

}  // namespace archive::thor::testing
