/*
 * Reads and writes the records of a GRF file table. Each record is a NUL-terminated Windows-1252
 * name, then three 32-bit little-endian lengths, a flags byte, and an offset of 4 bytes, or 8 for
 * version 0x300. record_length_at checks that a record fits before record_at reads it, and
 * set_record_offset patches a record already in a table. In memory, offsets count from the
 * archive's start but are stored relative to the header's end, so reading adds kHeaderSize and
 * writing subtracts it.
 */
#include "archive/grf/file_table.hpp"

#include <cstring>

#include "archive/grf/grf_header.hpp"
#include "archive/little_endian.hpp"
#include "archive/windows1252.hpp"

namespace archive::grf {

GrfFileEntry GrfTableRecord::decoded() const {
    return GrfFileEntry{.relative_path = decode_windows1252(encoded_name),
                        .offset = offset,
                        .size_compressed = size_compressed,
                        .size_compressed_aligned = size_compressed_aligned,
                        .size = size,
                        .flags = flags};
}

namespace {

// The offset field follows the three lengths (12 bytes) and the flags byte, so it starts 13 bytes
// after the name's terminator.
constexpr std::size_t kOffsetAt = 13;
// The descriptor's two 32-bit lengths.
constexpr std::size_t kTableLengthsSize = 8;
constexpr std::size_t kTableFieldSize = 4;

}  // namespace

RecordLayout record_layout_of(std::uint32_t version) {
    return version == kVersion300 ? RecordLayout::Offset64 : RecordLayout::Offset32;
}

std::size_t record_fields_size(RecordLayout layout) {
    // 17 fields bytes with a 32-bit offset, 21 with a 64-bit one.
    return kOffsetAt + (layout == RecordLayout::Offset64 ? 8 : 4);
}

std::size_t table_descriptor_size(std::uint32_t version) {
    // Version 0x300 puts one more 32-bit field before the two lengths: 12 bytes instead of 8.
    return version == kVersion300 ? kTableFieldSize + kTableLengthsSize : kTableLengthsSize;
}

std::optional<std::size_t> record_length_at(std::span<const std::uint8_t> table, std::size_t position,
                                            RecordLayout layout) {
    const std::size_t rest = table.size() - position;
    const auto* terminator = static_cast<const std::uint8_t*>(std::memchr(table.data() + position, 0, rest));
    if (terminator == nullptr) return std::nullopt;
    const auto name_length = static_cast<std::size_t>(terminator - (table.data() + position));
    const std::size_t fields_size = record_fields_size(layout);
    // Checks that the bytes after the terminator hold the whole of the fixed fields. For example,
    // a 3-byte name with a 32-bit offset needs 3 + 1 + 17 = 21 bytes from `position`.
    if (rest - name_length - 1 < fields_size) return std::nullopt;
    return name_length + 1 + fields_size;
}

// Takes for granted that record_length_at accepted this position, since strlen and the field loads
// do no bounds checks of their own.
GrfTableRecord record_at(std::span<const std::uint8_t> table, std::size_t position, RecordLayout layout) {
    const auto* name = reinterpret_cast<const char*>(table.data() + position);
    const std::size_t name_length = std::strlen(name);
    const std::uint8_t* fields = table.data() + position + name_length + 1;
    const std::uint64_t offset =
        layout == RecordLayout::Offset64 ? load_u64le(fields + kOffsetAt) : load_u32le(fields + kOffsetAt);
    return GrfTableRecord{.encoded_name = {name, name_length},
                          .offset = offset + kHeaderSize,
                          .size_compressed = load_u32le(fields),
                          .size_compressed_aligned = load_u32le(fields + 4),
                          .size = load_u32le(fields + 8),
                          .flags = fields[12]};
}

namespace {

// Writes the offset field that starts at `field`, relative to the end of the header as stored.
void store_offset_field(std::uint8_t* field, RecordLayout layout, std::uint64_t offset) {
    if (layout == RecordLayout::Offset64) {
        store_u64le(field, offset - kHeaderSize);
    } else {
        store_u32le(field, static_cast<std::uint32_t>(offset - kHeaderSize));
    }
}

}  // namespace

void set_record_offset(std::span<std::uint8_t> table, std::size_t position, RecordLayout layout,
                       std::uint64_t offset) {
    const auto* name = reinterpret_cast<const char*>(table.data() + position);
    // The name's length locates the offset field, so the record's other bytes are left as they
    // were.
    store_offset_field(table.data() + position + std::strlen(name) + 1 + kOffsetAt, layout, offset);
}

void append_table_record(std::vector<std::uint8_t>& table, const GrfTableRecord& record,
                         RecordLayout layout) {
    table.insert(table.end(), record.encoded_name.begin(), record.encoded_name.end());
    table.push_back(0);
    append_u32le(table, record.size_compressed);
    append_u32le(table, record.size_compressed_aligned);
    append_u32le(table, record.size);
    table.push_back(record.flags);
    const std::size_t field = table.size();
    // Adds exactly the offset field's width (4 or 8 zero bytes), which store_offset_field then
    // fills.
    table.resize(field + record_fields_size(layout) - kOffsetAt);
    store_offset_field(table.data() + field, layout, record.offset);
}

}  // namespace archive::grf
