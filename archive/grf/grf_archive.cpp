#include "archive/grf/grf_archive.hpp"

#include <algorithm>
#include <limits>

#include "archive/file_bounds.hpp"
#include "archive/little_endian.hpp"
#include "archive/zlib_stream.hpp"

namespace archive::grf {

namespace {

// Table lengths from here on cannot be buffered in a 32-bit address space.
constexpr std::uint64_t kTableLengthLimit = std::uint64_t{1} << 31;
// How far a table may inflate beyond its announced length before it counts as hostile.
constexpr std::uint64_t kTableInflateSlack = 1 << 20;

bool listed_version(const GrfHeader& header) {
    return header.has_wide_positions() || header.version_major() == 2;
}

bool readable_version(const GrfHeader& header) {
    return listed_version(header) ||
           (header.version_major() == 1 && header.version_minor() >= 1 && header.version_minor() <= 3);
}

// The version as a writer stores it: bytes the header holds beyond major and minor are not kept.
std::uint32_t written_version(const GrfHeader& header) {
    if (header.has_wide_positions()) return kVersion300;
    return header.version_major() << 8 | header.version_minor();
}

ArchiveResult<Bytes> inflate_file_table(InputFile& file, std::uint64_t position, const GrfTableSizes& sizes) {
    // The compressed table is read whole and inflated in one pass. The buffer never outgrows what the
    // file holds from the table on, whatever length the header announces.
    auto file_length = TRY(file.size());
    const std::uint64_t present = file_length > position ? file_length - position : 0;
    Bytes compressed(static_cast<std::size_t>(std::min<std::uint64_t>(sizes.compressed, present)));
    auto read = TRY(file.read_at_most(position, compressed));
    compressed.resize(read);
    Bytes table;
    const std::uint64_t max_output = std::min(kTableLengthLimit - 1, sizes.uncompressed + kTableInflateSlack);
    // An update appends its records to the table read: an eighth more room takes a patch's records without
    // moving the whole table.
    auto inflated = inflate_in_memory(compressed, sizes.uncompressed, table, max_output, 1);
    if (!inflated) {
        return archive_failure(
            ParsingError{"Failed to decompress file table: " + inflated.error().display()});
    }
    if (inflated->end == InflateEnd::OutputLimit) {
        return archive_failure(ParsingError{"File table inflates far beyond its announced length"});
    }
    return table;
}

}  // namespace

GrfArchive::GrfArchive(InputFile file, const GrfHeader& header)
    : file_(std::move(file)),
      header_(header),
      format_{.version = written_version(header), .signature = header.signature} {}

ArchiveResult<GrfArchive> GrfArchive::open(const std::filesystem::path& path) {
    return open(TRY(InputFile::open(path)));
}

ArchiveResult<GrfArchive> GrfArchive::open(InputFile file) {
    HeaderBytes header_bytes;
    TRY(file.read_exact(0, header_bytes));
    auto header = TRY(decode_header(header_bytes));
    if (!readable_version(header)) return archive_failure(ParsingError{"Unsupported archive version"});
    GrfArchive archive(std::move(file), header);
    if (listed_version(header)) {
        TRY(archive.read_file_table());
    }
    return archive;
}

void GrfArchive::close_file() { file_ = InputFile::from_bytes({}); }

ArchiveResult<void> GrfArchive::reopen_at(const std::filesystem::path& path) {
    auto file = TRY(InputFile::open(path));
    HeaderBytes header_bytes;
    TRY(file.read_exact(0, header_bytes));
    if (TRY(decode_header(header_bytes)) != header_) {
        return archive_failure(ParsingError{"The archive's header changed since it was read"});
    }
    file_ = std::move(file);
    return {};
}

std::optional<GrfFileEntry> GrfArchive::get_entry(std::string_view name) const { return entries_.find(name); }

ArchiveResult<void> GrfArchive::read_file_table() {
    const std::uint64_t position = table_offset() + kHeaderSize;
    std::array<std::uint8_t, 12> descriptor_bytes;
    const auto descriptor = std::span(descriptor_bytes).first(table_descriptor_size(version()));
    const auto file_length = TRY(file_.size());
    if (!lies_within(position, descriptor.size(), file_length)) {
        return archive_failure(ParsingError{beyond_end_of_file("the file table", position, file_length)});
    }
    TRY(file_.read_exact(position, descriptor));
    // The 0x300 field comes first; the lengths end the descriptor either way.
    const auto lengths = descriptor.last(8);
    if (header_.has_wide_positions()) format_.table_field = load_u32le(descriptor.data());
    const GrfTableSizes sizes{load_u32le(&lengths[0]), load_u32le(&lengths[4])};
    table_sizes_ = sizes;
    // An empty table still decides how an update lays out the records it adds.
    entries_ = GrfEntryMap(record_layout_of(version()));
    if (sizes.compressed == 0 || sizes.uncompressed == 0) return {};
    if (sizes.compressed >= kTableLengthLimit || sizes.uncompressed >= kTableLengthLimit) {
        return archive_failure(ParsingError{"File table is too large"});
    }
    auto table = TRY(inflate_file_table(file_, position + descriptor.size(), sizes));
    auto entries = TRY(GrfEntryMap::parse(std::move(table), file_count(), record_layout_of(version())));
    entries_ = std::move(entries);
    return {};
}

ArchiveResult<Bytes> GrfArchive::read_file_content(std::string_view name) {
    return content_of(name).and_then(read_whole_content);
}

ArchiveResult<void> GrfArchive::extract_file(std::string_view name, const std::filesystem::path& destination,
                                             OutputFiles& files) {
    return content_of(name).and_then(
        [&](const EntryContent& content) { return extract_content(content, destination, files); });
}

ArchiveResult<void> GrfArchive::stream_content(const GrfFileEntry& entry, const ByteSink& sink) {
    if (entry.is_encrypted()) return archive_failure(ParsingError{"Entry is encrypted"});
    return inflate_exact(stored_bytes(entry), entry.size_compressed_aligned, sink, entry.size);
}

ByteSource GrfArchive::stored_bytes(const GrfFileEntry& entry) {
    return stored_range(entry.offset, entry.size_compressed_aligned);
}

ByteSource GrfArchive::stored_range(std::uint64_t position, std::uint64_t length) {
    return file_.range_source(position, length);
}

ArchiveResult<EntryContent> GrfArchive::content_of(std::string_view name) {
    const auto entry = get_entry(name);
    if (!entry) return archive_failure(EntryNotFound{std::string(name)});
    return EntryContent{entry->size,
                        [this, entry = *entry](const ByteSink& sink) { return stream_content(entry, sink); }};
}

}  // namespace archive::grf
