#include "archive/grf/file_table.hpp"

#include <algorithm>

#include "archive/grf/grf_header.hpp"
#include "archive/little_endian.hpp"
#include "archive/windows1252.hpp"

namespace archive::grf {

namespace {

constexpr std::size_t kFieldsSize = 17;  // after the name's zero byte
constexpr std::size_t kSmallestRecord = 1 + kFieldsSize;

}  // namespace

ArchiveResult<GrfEntryMap> parse_file_table(std::span<const std::uint8_t> table, std::uint32_t file_count) {
    GrfEntryMap entries;
    entries.reserve(std::min<std::size_t>(file_count, table.size() / kSmallestRecord));
    auto rest = table;
    for (std::uint32_t i = 0; i < file_count; ++i) {
        const auto terminator = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        const auto name_length = static_cast<std::size_t>(terminator - rest.begin());
        if (terminator == rest.end() || rest.size() - name_length - 1 < kFieldsSize) {
            return archive_failure(ParsingError{"Failed to parse file table"});
        }
        const std::uint8_t* fields = rest.data() + name_length + 1;
        GrfFileEntry entry{
            .relative_path = decode_windows1252({reinterpret_cast<const char*>(rest.data()), name_length}),
            .offset = std::uint64_t{load_u32le(fields + 13)} + kHeaderSize,
            .size_compressed = load_u32le(fields),
            .size_compressed_aligned = load_u32le(fields + 4),
            .size = load_u32le(fields + 8),
            .flags = fields[12],
        };
        auto name = entry.relative_path;
        entries.insert_or_assign(std::move(name), std::move(entry));
        rest = rest.subspan(name_length + 1 + kFieldsSize);
    }
    return entries;
}

void append_table_record(std::vector<std::uint8_t>& table, std::string_view encoded_name,
                         const GrfFileEntry& entry) {
    table.insert(table.end(), encoded_name.begin(), encoded_name.end());
    table.push_back(0);
    append_u32le(table, entry.size_compressed);
    append_u32le(table, entry.size_compressed_aligned);
    append_u32le(table, entry.size);
    table.push_back(entry.flags);
    append_u32le(table, static_cast<std::uint32_t>(entry.offset - kHeaderSize));
}

}  // namespace archive::grf
