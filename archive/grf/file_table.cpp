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

std::optional<std::size_t> record_length_at(std::span<const std::uint8_t> table, std::size_t position) {
    const std::size_t rest = table.size() - position;
    const auto* terminator = static_cast<const std::uint8_t*>(std::memchr(table.data() + position, 0, rest));
    if (terminator == nullptr) return std::nullopt;
    const auto name_length = static_cast<std::size_t>(terminator - (table.data() + position));
    if (rest - name_length - 1 < kRecordFieldsSize) return std::nullopt;
    return name_length + 1 + kRecordFieldsSize;
}

GrfTableRecord record_at(std::span<const std::uint8_t> table, std::size_t position) {
    const auto* name = reinterpret_cast<const char*>(table.data() + position);
    const std::size_t name_length = std::strlen(name);
    const std::uint8_t* fields = table.data() + position + name_length + 1;
    return GrfTableRecord{.encoded_name = {name, name_length},
                          .offset = std::uint64_t{load_u32le(fields + 13)} + kHeaderSize,
                          .size_compressed = load_u32le(fields),
                          .size_compressed_aligned = load_u32le(fields + 4),
                          .size = load_u32le(fields + 8),
                          .flags = fields[12]};
}

void append_table_record(std::vector<std::uint8_t>& table, const GrfTableRecord& record) {
    table.insert(table.end(), record.encoded_name.begin(), record.encoded_name.end());
    table.push_back(0);
    append_u32le(table, record.size_compressed);
    append_u32le(table, record.size_compressed_aligned);
    append_u32le(table, record.size);
    table.push_back(record.flags);
    append_u32le(table, static_cast<std::uint32_t>(record.offset - kHeaderSize));
}

}  // namespace archive::grf
