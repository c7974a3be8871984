/*
 * Opens a THOR archive by reading up to kHeaderReadSize bytes from the start of the file and
 * parsing the fixed header, then the block for its mode. A SingleFile block describes its one
 * entry directly. A MultipleFiles block locates a zlib-compressed entry table, which is inflated
 * and parsed record by record. Every kept entry must lie inside the file before open succeeds.
 * Contents are later streamed from the kept InputFile, and both reading and extracting go through
 * one EntryContent built per name.
 */
#include "archive/thor/thor_archive.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "archive/entry_content.hpp"
#include "archive/file_bounds.hpp"
#include "archive/little_endian.hpp"
#include "archive/utf8.hpp"
#include "archive/windows1252.hpp"

namespace archive::thor {

namespace {

ArchiveError parsing(const char* message) { return ParsingError{message}; }

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct ParsedHeader {
    ThorHeader header;
    std::uint64_t end = 0;  // position of the first byte after the target name
};

ArchiveResult<ParsedHeader> parse_header(std::span<const std::uint8_t> bytes) {
    // Requiring 32 bytes covers the merging flag at 24, the count at 25 to 28, the mode at 29 and
    // 30 and the name length at 31.
    if (bytes.size() < kTargetNamePosition || !has_thor_signature(as_chars(bytes))) {
        return archive_failure(parsing("Failed to parse THOR header"));
    }
    const std::size_t name_length = bytes[kTargetNameLengthPosition];
    // A read that ends before the announced target name does is refused, instead of reading past
    // the buffer.
    if (bytes.size() < kTargetNamePosition + name_length) {
        return archive_failure(parsing("Failed to parse THOR header"));
    }
    const std::string_view target_name = as_chars(bytes.subspan(kTargetNamePosition, name_length));
    if (!is_valid_utf8(target_name)) return archive_failure(parsing("Failed to parse THOR header"));

    const std::uint16_t mode = load_u16le(&bytes[kModePosition]);
    if (mode != static_cast<std::uint16_t>(ThorMode::SingleFile) &&
        mode != static_cast<std::uint16_t>(ThorMode::MultipleFiles)) {
        return archive_failure(parsing("Invalid THOR header mode"));
    }
    ParsedHeader parsed;
    // Only the byte value 1 turns merging on; any other value reads as off.
    parsed.header.use_grf_merging = bytes[kMergingFlagPosition] == 1;
    parsed.header.file_count = load_u32le(&bytes[kFileCountPosition]);
    parsed.header.mode = static_cast<ThorMode>(mode);
    parsed.header.target_grf_name = std::string(target_name);
    parsed.end = kTargetNamePosition + name_length;
    return parsed;
}

// A patch that announces more than it holds is refused, never read as a patch with fewer entries.
ArchiveError malformed(const std::string& cause) { return ParsingError{"Archive is malformed: " + cause}; }

// "the entry table of 120 bytes at offset 4000 lies beyond the end of the file (3000 bytes)"
ArchiveError beyond_end(const std::string& what, std::uint64_t offset, std::uint64_t length,
                        std::uint64_t file_length) {
    return malformed(
        beyond_end_of_file(what + " of " + std::to_string(length) + " bytes", offset, file_length));
}

// The shortest record: a name length of 0 and the flags of a removal.
constexpr std::size_t kShortestRecordSize = 2;

// One record of the entry table, or nothing when the bytes end inside it.
struct ParsedRecord {
    ThorFileEntry entry;
    std::size_t length = 0;
};

// For a name length of 3, the flags sit at 4. A removal record is then 5 bytes long and a kept
// record 5 + 12 = 17.
std::optional<ParsedRecord> parse_record(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::size_t name_length = bytes[0];
    const std::size_t flags_position = 1 + name_length;
    // The flags byte must lie within the bytes before it is read.
    if (bytes.size() <= flags_position) return std::nullopt;
    ParsedRecord record;
    record.entry.relative_path = decode_windows1252(as_chars(bytes.subspan(1, name_length)));
    // Removed entries keep a zero offset and sizes, and check_entries_within_file skips them.
    if (bytes[flags_position] & kRemovedFlag) {
        record.entry.is_removed = true;
        record.length = flags_position + 1;
        return record;
    }
    const std::size_t tail = flags_position + 1;
    if (bytes.size() < tail + kKeptRecordTailSize) return std::nullopt;
    record.entry.offset = load_u32le(&bytes[tail]);
    record.entry.size_compressed = load_u32le(&bytes[tail + 4]);
    record.entry.size = load_u32le(&bytes[tail + 8]);
    record.length = tail + kKeptRecordTailSize;
    return record;
}

// Parses records from the start; the first must be complete, and an incomplete tail is ignored.
ArchiveResult<ThorEntryMap> parse_entry_table(std::span<const std::uint8_t> table) {
    ThorEntryMap entries;
    std::size_t position = 0;
    // An empty table loops zero times and yields an empty map rather than a failure.
    while (position < table.size()) {
        auto record = parse_record(table.subspan(position));
        if (!record) {
            if (position == 0) return archive_failure(parsing("Failed to parse THOR file entries"));
            break;
        }
        position += record->length;
        const std::string name = record->entry.relative_path;
        // A repeated name replaces the earlier record, so the last one wins. The name is copied
        // first so that the key does not refer into the entry being moved.
        entries.insert_or_assign(name, std::move(record->entry));
    }
    return entries;
}

}  // namespace

ArchiveResult<ThorArchive> ThorArchive::open(const std::filesystem::path& path) {
    return open(TRY(InputFile::open(path)));
}

ArchiveResult<ThorArchive> ThorArchive::open(InputFile file) {
    Bytes header_bytes(kHeaderReadSize);
    // The buffer shrinks to what was actually read, so a file shorter than 561 bytes still parses
    // if its header fits.
    header_bytes.resize(TRY(file.read_at_most(0, header_bytes)));

    auto parsed = TRY(parse_header(header_bytes));
    ThorArchive archive(std::move(file), std::move(parsed.header));
    const auto block = std::span<const std::uint8_t>(header_bytes).subspan(parsed.end);
    // Either reader fills entries_ before the bounds check below runs over them.
    TRY(archive.mode() == ThorMode::SingleFile ? archive.read_single_file_entry(block)
                                               : archive.read_entry_table(block, parsed.end));
    TRY(archive.check_entries_within_file());
    return archive;
}

ArchiveResult<void> ThorArchive::read_single_file_entry(std::span<const std::uint8_t> block) {
    if (block.empty()) return archive_failure(parsing("Failed to parse THOR file table"));
    // The || evaluates block[9] only once the first test proves it exists. A name length of 8
    // needs 18 bytes.
    if (block.size() < kSingleFileBlockSize || block.size() < kSingleFileBlockSize + block[9]) {
        return archive_failure(parsing("Failed to parse THOR file entry"));
    }
    const std::size_t name_length = block[9];
    ThorFileEntry entry;
    entry.size_compressed = load_u32le(&block[1]);
    entry.size = load_u32le(&block[5]);
    entry.relative_path = decode_windows1252(as_chars(block.subspan(kSingleFileBlockSize, name_length)));
    // The block starts at the end of the header, which lies inside the header buffer.
    const auto header_end = static_cast<std::uint64_t>(kTargetNamePosition + header_.target_grf_name.size());
    // The data starts right after the block's name. For a 4-byte target name and a 6-byte entry
    // name, that is 32 + 4 + 10 + 6 = 52.
    entry.offset = header_end + kSingleFileBlockSize + name_length;
    const std::string name = entry.relative_path;
    entries_.insert_or_assign(name, std::move(entry));
    return {};
}

ArchiveResult<void> ThorArchive::read_entry_table(std::span<const std::uint8_t> block,
                                                  std::uint64_t header_end) {
    if (block.size() < kTableLocationSize) return archive_failure(parsing("Failed to parse THOR file table"));
    // The block stores the compressed size first and the offset second.
    const ThorTableLocation location{static_cast<std::int32_t>(load_u32le(&block[0])),
                                     static_cast<std::int32_t>(load_u32le(&block[4]))};
    table_location_ = location;
    // Widening through int64 turns a negative offset into a value near 2^64. That value passes the
    // order check below and is left to the bounds check.
    const auto offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(location.offset));
    // The table must start after the 8-byte location block, so it cannot overlap the header or
    // that block.
    if (offset < header_end + kTableLocationSize) {
        return archive_failure(parsing("Invalid THOR file table offset"));
    }
    if (location.compressed_size < 0) return archive_failure(parsing("Invalid THOR file table size"));

    const auto file_length = TRY(file_.size());
    const auto compressed_size = static_cast<std::uint64_t>(location.compressed_size);
    if (!lies_within(offset, compressed_size, file_length)) {
        return archive_failure(beyond_end("the entry table", offset, compressed_size, file_length));
    }
    Bytes table;
    const auto inflated =
        TRY(inflate_stream(file_.range_source(offset, compressed_size), append_sink(table), kMaxTableSize));
    // Inflation stops at kMaxTableSize (256 MiB) of output, and reaching that limit is refused
    // rather than parsed as a cut-off table.
    if (inflated.end == InflateEnd::OutputLimit) {
        return archive_failure(parsing("THOR file table exceeds the size limit"));
    }
    // Every record takes at least 2 bytes, so a 100-byte table holds at most 50. Dividing instead
    // of multiplying the count avoids overflow.
    if (header_.file_count > table.size() / kShortestRecordSize) {
        return archive_failure(malformed("the header announces " + std::to_string(header_.file_count) +
                                         " entries, more than its entry table of " +
                                         std::to_string(table.size()) + " bytes can hold"));
    }
    auto entries = TRY(parse_entry_table(table));
    // entries_ is replaced only after the whole table has parsed.
    entries_ = std::move(entries);
    return {};
}

ArchiveResult<void> ThorArchive::check_entries_within_file() {
    const auto file_length = TRY(file_.size());
    for (const auto& [name, entry] : entries_) {
        // Removed entries have no data, so only kept ones are measured against the file's length.
        if (entry.is_removed || lies_within(entry.offset, entry.size_compressed, file_length)) continue;
        return archive_failure(
            beyond_end("the entry '" + name + "'", entry.offset, entry.size_compressed, file_length));
    }
    return {};
}

std::optional<ThorFileEntry> ThorArchive::get_entry(std::string_view name) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

ArchiveResult<void> ThorArchive::stream_content(const ThorFileEntry& entry, const ByteSink& sink) {
    // stored_bytes limits the source to size_compressed bytes from the entry's offset.
    // inflate_exact receives both that length and the announced size.
    return inflate_exact(stored_bytes(entry), entry.size_compressed, sink, entry.size);
}

ByteSource ThorArchive::stored_bytes(const ThorFileEntry& entry) {
    return file_.range_source(entry.offset, entry.size_compressed);
}

ArchiveResult<Bytes> ThorArchive::read_file_content(std::string_view name) {
    return content_of(name).and_then(read_whole_content);
}

ArchiveResult<void> ThorArchive::extract_file(std::string_view name, const std::filesystem::path& destination,
                                              OutputFiles& files) {
    return content_of(name).and_then(
        [&](const EntryContent& content) { return extract_content(content, destination, files); });
}

ArchiveResult<EntryContent> ThorArchive::content_of(std::string_view name) {
    const auto entry = get_entry(name);
    if (!entry) return archive_failure(EntryNotFound{std::string(name)});
    // The lambda captures this archive's address along with a copy of the entry. The EntryContent
    // is only usable while this archive object stays where it is.
    return EntryContent{entry->size,
                        [this, entry = *entry](const ByteSink& sink) { return stream_content(entry, sink); }};
}

}  // namespace archive::thor
