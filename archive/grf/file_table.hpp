#pragma once

// The records of a decompressed GRF file table: name bytes, a zero byte, then three 32-bit lengths, the
// flags byte and the data offset (stored relative to the end of the header), in 32 bits up to version 2.x
// and in 64 bits from version 0x300. The compressed table follows its descriptor: its compressed and
// uncompressed lengths, which version 0x300 precedes with a 4-byte field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "archive/grf/grf_file_entry.hpp"

namespace archive::grf {

// How wide a table's data offsets are.
enum class RecordLayout : std::uint8_t { Offset32, Offset64 };

RecordLayout record_layout_of(std::uint32_t version);
// The length of the fields after a record's zero byte: 17 or 21.
std::size_t record_fields_size(RecordLayout layout);
// The length of the descriptor in front of the compressed table: 8, or 12 for version 0x300.
std::size_t table_descriptor_size(std::uint32_t version);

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
// table (no zero byte, or fewer bytes after it than the layout's fields).
std::optional<std::size_t> record_length_at(std::span<const std::uint8_t> table, std::size_t position,
                                            RecordLayout layout);

// The record whose name starts at `position`, which record_length_at has found whole.
GrfTableRecord record_at(std::span<const std::uint8_t> table, std::size_t position, RecordLayout layout);

// Appends a record; the name is taken as it is, already encoded. Under Offset32 the offset must lie
// within 4 GiB of the header's end, which the builder has made sure of.
void append_table_record(std::vector<std::uint8_t>& table, const GrfTableRecord& record, RecordLayout layout);

// Points the record whose name starts at `position` at new stored bytes, under the same rule for Offset32.
void set_record_offset(std::span<std::uint8_t> table, std::size_t position, RecordLayout layout,
                       std::uint64_t offset);

}  // namespace archive::grf
