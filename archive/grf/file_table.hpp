#pragma once

// The records of a decompressed GRF file table: name bytes, a zero byte, then 17 bytes of lengths,
// flags and data offset (stored relative to the end of the header).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "archive/archive_error.hpp"
#include "archive/grf/grf_file_entry.hpp"

namespace archive::grf {

// Reads the first `file_count` records; a later record replaces an earlier one of the same name.
// "Failed to parse file table" when a record runs past the end.
ArchiveResult<GrfEntryMap> parse_file_table(std::span<const std::uint8_t> table, std::uint32_t file_count);

// Appends the record of `entry` under the already encoded name.
void append_table_record(std::vector<std::uint8_t>& table, std::string_view encoded_name,
                         const GrfFileEntry& entry);

}  // namespace archive::grf
