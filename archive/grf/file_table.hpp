#pragma once

// The records of a decompressed GRF file table: name bytes, a zero byte, then 17 bytes of lengths,
// flags and data offset (stored relative to the end of the header).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "archive/grf/grf_file_entry.hpp"

namespace archive::grf {

// The fields after a record's zero byte.
inline constexpr std::size_t kRecordFieldsSize = 17;

// One record seen where it lies in a table: the name is the stored Windows-1252 bytes, not decoded.
struct GrfTableRecord {
    std::string_view encoded_name;
    std::uint64_t offset = 0;  // absolute position of the stored bytes
    std::uint32_t size_compressed = 0;
    std::uint32_t size_compressed_aligned = 0;
    std::uint32_t size = 0;
    std::uint8_t flags = 0;

    // The entry with its name decoded.
    GrfFileEntry decoded() const;
};

// The length of the record whose name starts at `position`, or nothing when it runs past the end of the
// table (no zero byte, or fewer than 17 bytes after it).
std::optional<std::size_t> record_length_at(std::span<const std::uint8_t> table, std::size_t position);

// The record whose name starts at `position`, which record_length_at has found whole.
GrfTableRecord record_at(std::span<const std::uint8_t> table, std::size_t position);

// Appends a record; the name is taken as it is, already encoded.
void append_table_record(std::vector<std::uint8_t>& table, const GrfTableRecord& record);

}  // namespace archive::grf
