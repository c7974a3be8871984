#include "archive/grf/builder.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "archive/grf/file_table.hpp"
#include "archive/little_endian.hpp"
#include "archive/windows1252.hpp"
#include "archive/zlib_stream.hpp"

namespace archive::grf {

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxEntryCount = std::numeric_limits<std::int32_t>::max() - kCountBias;
// Buffer through which stored bytes are copied from a source file.
constexpr std::size_t kCopyChunkSize = 1 << 20;
// How many bytes of many entries a bulk copy reads and writes at once.
constexpr std::uint64_t kBulkChunkSize = 8 << 20;
// Every update deflates the whole table anew, and a table of names deflates about seven times faster at
// level 1 than at the default level, for some 15 % more bytes: a game reads either alike.
constexpr int kTableCompressionLevel = 1;

// Only what this library's reader opens is written: 0x200 with its one signature, or 0x300.
ArchiveResult<void> require_writable(const GrfFormat& format) {
    if (format.version == kVersion300) return {};
    if (format.version == kVersion200 && format.signature == kMasterOfMagic) return {};
    return archive_failure(SerializationError{
        "Only GRF versions 0x200, with the signature \"Master of Magic\", and 0x300 are written"});
}

// The record of bytes the builder writes: flags 1, the stored length as both compressed lengths.
GrfBuilderEntry written_record(std::uint32_t size, std::uint32_t size_compressed) {
    return {.size = size, .size_compressed = size_compressed, .size_compressed_aligned = size_compressed};
}

// An entry of an existing archive with its record as it was.
GrfBuilderEntry kept_record(const GrfFileEntry& entry) {
    return {.offset = entry.offset,
            .size = entry.size,
            .size_compressed = entry.size_compressed,
            .size_compressed_aligned = entry.size_compressed_aligned,
            .flags = entry.flags};
}

std::vector<DynAlloc::UsedRange> used_ranges(const GrfArchive& archive) {
    const GrfEntryMap& entries = archive.entries();
    std::vector<DynAlloc::UsedRange> ranges;
    ranges.reserve(entries.size() + 1);
    entries.for_each_record([&](std::size_t, const GrfTableRecord& record) {
        ranges.push_back({record.offset, record.size_compressed_aligned});
    });
    // The old table stays in use until the new header replaces it. With either length 0 only its
    // descriptor is read; otherwise the compressed length is below 2^31, as the reader made sure.
    if (const auto& sizes = archive.table_sizes()) {
        const bool empty = sizes->compressed == 0 || sizes->uncompressed == 0;
        const auto descriptor_size = static_cast<std::uint32_t>(table_descriptor_size(archive.version()));
        ranges.push_back(
            {archive.table_offset() + kHeaderSize, descriptor_size + (empty ? 0 : sizes->compressed)});
    }
    return ranges;
}

GrfTableRecord table_record(std::string_view encoded_name, const GrfBuilderEntry& entry) {
    return GrfTableRecord{.encoded_name = encoded_name,
                          .offset = entry.offset,
                          .size_compressed = entry.size_compressed,
                          .size_compressed_aligned = entry.size_compressed_aligned,
                          .size = entry.size,
                          .flags = entry.flags};
}

// Fills the whole buffer from `source`; a source that ends first is an IoError.
ArchiveResult<void> fill_from(const ByteSource& source, std::span<std::uint8_t> buffer) {
    for (std::size_t filled = 0; filled < buffer.size();) {
        const auto count = TRY(source(buffer.subspan(filled)));
        if (count == 0) return archive_failure(IoError{"failed to fill whole buffer"});
        filled += count;
    }
    return {};
}

// The end of the run of copies from `first` on that one read and one write carry: their stored bytes lie
// within one chunk from the first one's on, and each lies no nearer to it than its place in the written
// run, so the run is closed up inside the buffer it was read into (entries that overlap go to the next
// run). An entry longer than a chunk goes alone.
template <typename Copy>
std::size_t run_end(std::span<const Copy> copies, std::size_t first) {
    const std::uint64_t start = copies[first].from;
    std::uint64_t written = copies[first].length;
    std::size_t end = first + 1;
    for (; end < copies.size(); ++end) {
        const Copy& next = copies[end];
        if (next.from + next.length - start > kBulkChunkSize || next.from - start < written) break;
        written += next.length;
    }
    return end;
}

}  // namespace

GrfArchiveBuilder::GrfArchiveBuilder(OutputFile file, StorageSync sync, std::uint64_t start,
                                     DynAlloc allocator, const GrfFormat& format)
    : file_(std::move(file)),
      sync_(std::move(sync)),
      start_(start),
      allocator_(std::move(allocator)),
      entries_(record_layout_of(format.version)),
      format_(format) {}

ArchiveResult<GrfArchiveBuilder> GrfArchiveBuilder::create(OutputFile file, StorageSync sync,
                                                           GrfFormat format) {
    TRY(require_writable(format));
    const std::uint64_t start = file.position();
    const HeaderBytes placeholder{};
    TRY(file.write_at(start, placeholder));
    return GrfArchiveBuilder(std::move(file), std::move(sync), start, DynAlloc(), format);
}

ArchiveResult<GrfArchiveBuilder> GrfArchiveBuilder::from_archive(GrfArchive archive, OutputFile file,
                                                                 StorageSync sync) {
    if (!archive.lists_entries()) {
        return archive_failure(SerializationError{"Archives of version 1.x cannot be updated"});
    }
    auto allocator = TRY(DynAlloc::from_entries(used_ranges(archive)));
    GrfArchiveBuilder builder(std::move(file), std::move(sync), 0, std::move(allocator), archive.format());
    builder.entries_ = std::move(archive).take_entries();
    builder.listed_count_ = builder.entries_.number_end();
    return builder;
}

ArchiveResult<void> GrfArchiveBuilder::import_raw(const std::string& name,
                                                  std::span<const std::uint8_t> stored, std::uint32_t size,
                                                  std::uint32_t size_compressed) {
    if (stored.size() != size_compressed) {
        return archive_failure(SerializationError{"Stored bytes do not match their recorded length"});
    }
    return store(name, written_record(size, size_compressed), NameMatch::Exact,
                 [&](std::uint64_t position) { return file_.write_at(position, stored); });
}

ArchiveResult<void> GrfArchiveBuilder::import_stored(const std::string& name, const ByteSource& source,
                                                     std::uint32_t size, std::uint32_t size_compressed,
                                                     NameMatch match) {
    return copy_stored(name, source, written_record(size, size_compressed), match);
}

ArchiveResult<void> GrfArchiveBuilder::copy_stored(const std::string& name, const ByteSource& source,
                                                   const GrfBuilderEntry& record, NameMatch match) {
    return store(name, record, match, [&](std::uint64_t position) {
        return copy_through_buffer(source, record.size_compressed_aligned, position);
    });
}

ArchiveResult<void> GrfArchiveBuilder::copy_through_buffer(const ByteSource& source, std::uint64_t length,
                                                           std::uint64_t position) {
    Bytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunkSize, length)));
    for (std::uint64_t copied = 0; copied < length;) {
        const auto piece = std::span(buffer).first(
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - copied)));
        TRY(fill_from(source, piece));
        TRY(file_.write_at(position + copied, piece));
        copied += piece.size();
    }
    return {};
}

ArchiveResult<void> GrfArchiveBuilder::import_grf_entry(GrfArchive& source, const GrfFileEntry& entry) {
    return copy_stored(entry.relative_path, source.stored_bytes(entry), kept_record(entry), NameMatch::Exact);
}

ArchiveResult<void> GrfArchiveBuilder::import_grf_entries(GrfArchive source, const RecordFilter& skip) {
    const GrfEntryMap& source_entries = source.entries();
    // A builder that holds nothing yet takes the source's table and index over once the bytes are copied,
    // and only moves each record's offset: a million names are neither recorded nor hashed again.
    const bool takes_table = entries_.number_end() == 0 && source_entries.layout() == entries_.layout();
    std::vector<PendingCopy> copies;
    copies.reserve(source_entries.size());
    std::vector<std::uint32_t> skipped;
    std::size_t name_bytes = 0;
    source_entries.for_each_record([&](std::size_t number, const GrfTableRecord& record) {
        if (skip && skip(record)) {
            skipped.push_back(static_cast<std::uint32_t>(number));
            return;
        }
        copies.push_back({.from = record.offset,
                          .length = record.size_compressed_aligned,
                          .number = static_cast<std::uint32_t>(number)});
        name_bytes += record.encoded_name.size();
    });
    // Room for every record first, so that recording them cannot fail half way.
    if (!takes_table) TRY(entries_.reserve(copies.size(), name_bytes));
    // In the order their bytes lie in, the reads go front to back; an archive written that way lists its
    // entries in that order already.
    const auto by_position = [](const PendingCopy& a, const PendingCopy& b) { return a.from < b.from; };
    if (!std::is_sorted(copies.begin(), copies.end(), by_position)) {
        std::sort(copies.begin(), copies.end(), by_position);
    }
    Bytes buffer;
    for (std::size_t first = 0; first < copies.size();) {
        const std::size_t end = run_end(std::span<const PendingCopy>(copies), first);
        TRY(copy_together(source, std::span(copies).subspan(first, end - first), buffer));
        first = end;
    }
    if (!takes_table) return record_copies(source_entries, copies);
    entries_ = std::move(source).take_entries();
    for (const std::uint32_t number : skipped) entries_.remove(number);
    for (const PendingCopy& copy : copies) entries_.set_offset(copy.number, copy.to);
    return {};
}

// Writes a run of entries back to back at one new place, through one read and one write.
ArchiveResult<void> GrfArchiveBuilder::copy_together(GrfArchive& source, std::span<PendingCopy> chunk,
                                                     Bytes& buffer) {
    std::uint64_t written = 0;
    for (const PendingCopy& copy : chunk) written += copy.length;
    const auto position = TRY(allocator_.allocate(static_cast<std::uint32_t>(written)));
    TRY(require_within_version_limit(format_.version, position + written));
    std::uint64_t placed = position;
    for (PendingCopy& copy : chunk) {
        copy.to = placed;
        placed += copy.length;
    }
    const std::uint64_t start = chunk.front().from;
    const std::uint64_t span = chunk.back().from + chunk.back().length - start;
    if (span > kBulkChunkSize)
        return copy_through_buffer(source.stored_range(start, span), span, start_ + position);
    buffer.resize(static_cast<std::size_t>(span));
    TRY(fill_from(source.stored_range(start, span), buffer));
    for (const PendingCopy& copy : chunk) {
        if (copy.to - position == copy.from - start) continue;
        std::memmove(buffer.data() + (copy.to - position), buffer.data() + (copy.from - start), copy.length);
    }
    return file_.write_at(start_ + position, std::span(buffer).first(static_cast<std::size_t>(written)));
}

ArchiveResult<void> GrfArchiveBuilder::record_copies(const GrfEntryMap& source_entries,
                                                     std::span<const PendingCopy> copies) {
    // The names of one archive differ, so only entries the builder held before can be replaced.
    const bool may_replace = !entries_.empty();
    for (const PendingCopy& copy : copies) {
        GrfTableRecord record = source_entries.record(copy.number);
        record.offset = copy.to;
        if (may_replace) {
            if (const auto held = entries_.number_of(record.encoded_name)) TRY(take_out(*held));
        }
        TRY(entries_.append(record));
    }
    return {};
}

ArchiveResult<void> GrfArchiveBuilder::store(const std::string& name, GrfBuilderEntry record, NameMatch match,
                                             const StoredWriter& write) {
    const auto encoded = encode_windows1252(name);
    if (encoded) TRY(entries_.reserve(1, encoded->size()));
    const std::uint32_t length = record.size_compressed_aligned;
    auto offset = TRY(encoded ? place(*encoded, length, match) : allocator_.allocate(length));
    TRY(require_within_version_limit(format_.version, offset + length));
    TRY(write(start_ + offset));
    if (!encoded) {
        // The bytes are written, but no table can list them under this name.
        unencodable_name_stored_ = true;
        return {};
    }
    // What the table on disk lists is replaced only now, so that a failed write keeps it.
    drop_listed(*encoded, match);
    record.offset = offset;
    TRY(entries_.append(table_record(*encoded, record)));
    return {};
}

// A listed entry's bytes stay where they are until the new header is written, so its replacement gets new
// space. The space of what this builder stored under the name goes to the new bytes, whether or not they
// arrive: one range is reused, any other is released.
ArchiveResult<std::uint64_t> GrfArchiveBuilder::place(std::string_view encoded_name, std::uint32_t length,
                                                      NameMatch match) {
    std::optional<DynAlloc::UsedRange> reused;
    for (const std::size_t number : numbers_matching(encoded_name, match)) {
        if (is_listed(number)) continue;
        if (reused) {
            TRY(take_out(number));
            continue;
        }
        const GrfTableRecord old = entries_.record(number);
        reused = DynAlloc::UsedRange{old.offset, old.size_compressed_aligned};
        entries_.remove(number);
    }
    if (!reused) return allocator_.allocate(length);
    return allocator_.reallocate(reused->offset, reused->length, length);
}

ArchiveResult<void> GrfArchiveBuilder::remove_entry(const std::string& name) {
    const auto encoded = encode_windows1252(name);
    if (!encoded) return {};
    ArchiveResult<void> released;
    for (const std::size_t number : numbers_matching(*encoded, NameMatch::SameEntry)) {
        auto taken = take_out(number);
        if (released) released = std::move(taken);
    }
    return released;
}

// Takes the entry out of the table. A stored entry's space is free again; a listed one's stays in use until
// the new header no longer lists it.
ArchiveResult<void> GrfArchiveBuilder::take_out(std::size_t number) {
    const GrfTableRecord record = entries_.record(number);
    entries_.remove(number);
    if (is_listed(number)) return {};
    return allocator_.release(record.offset, record.size_compressed_aligned);
}

std::optional<GrfBuilderEntry> GrfArchiveBuilder::entry(std::string_view name) const {
    const auto encoded = encode_windows1252(name);
    if (!encoded) return std::nullopt;
    const auto number = entries_.number_of(*encoded);
    if (!number) return std::nullopt;
    GrfBuilderEntry found = kept_record(entries_.record(*number).decoded());
    found.referenced_on_disk = is_listed(*number);
    return found;
}

// The entries a store of this name replaces, listed or stored.
std::vector<std::size_t> GrfArchiveBuilder::numbers_matching(std::string_view encoded_name,
                                                             NameMatch match) const {
    if (match == NameMatch::SameEntry) return entries_.numbers_of_same_entry(encoded_name);
    std::vector<std::size_t> numbers;
    if (const auto number = entries_.number_of(encoded_name)) numbers.push_back(*number);
    return numbers;
}

void GrfArchiveBuilder::drop_listed(std::string_view encoded_name, NameMatch match) {
    for (const std::size_t number : numbers_matching(encoded_name, match)) {
        if (is_listed(number)) entries_.remove(number);
    }
}

ArchiveResult<Bytes> GrfArchiveBuilder::file_table() {
    if (unencodable_name_stored_) return archive_failure(SerializationError{"Encoding failed"});
    // The records are laid out as the archive's version has them, which the format keeps.
    return std::move(entries_).take_table();
}

ArchiveResult<void> GrfArchiveBuilder::make_durable() {
    TRY(file_.flush());
    if (!sync_) return {};
    if (const std::error_code failure = sync_()) return archive_failure(ArchiveError::io(failure));
    return {};
}

ArchiveResult<void> GrfArchiveBuilder::finish() {
    if (finished_) return archive_failure(SerializationError{"The archive is finished already"});
    finished_ = true;
    const std::size_t entry_count = this->entry_count();
    TRY(require_at_most("the entry count", entry_count, kMaxEntryCount));
    auto table = TRY(file_table());
    const std::uint64_t table_size = table.size();
    auto compressed = TRY(deflate_buffer(table, kTableCompressionLevel));
    table = Bytes();
    TRY(require_at_most("the file table's length", table_size, kMaxU32));
    const std::size_t descriptor_size = table_descriptor_size(format_.version);
    TRY(require_at_most("the compressed file table's length", compressed.size(), kMaxU32 - descriptor_size));
    const bool wide = format_.version == kVersion300;
    Bytes descriptor;
    if (wide) append_u32le(descriptor, format_.table_field);
    append_u32le(descriptor, static_cast<std::uint32_t>(compressed.size()));
    append_u32le(descriptor, static_cast<std::uint32_t>(table_size));

    const auto table_length = static_cast<std::uint32_t>(descriptor_size + compressed.size());
    auto table_position = TRY(allocator_.allocate(table_length));
    TRY(require_within_version_limit(format_.version, table_position + table_length));
    TRY(require_at_most("the file table's offset", table_position - kHeaderSize, kMaxWideTableOffset));
    const std::uint64_t position = start_ + table_position;
    TRY(file_.write_at(position, descriptor));
    TRY(file_.write_at(position + descriptor_size, compressed));
    TRY(make_durable());

    const GrfHeader header{
        .signature = format_.signature,
        .key = written_key(),
        .table_offset = table_position - kHeaderSize,
        .seed = 0,
        .count_field = static_cast<std::uint32_t>(wide ? entry_count : entry_count + kCountBias),
        .version = format_.version};
    TRY(file_.write_at(start_, encode_header(header)));
    return make_durable();
}

ArchiveResult<std::uint64_t> unused_bytes(const GrfArchive& archive, std::uint64_t file_length) {
    const auto allocator = TRY(DynAlloc::from_entries(used_ranges(archive)));
    std::uint64_t unused = file_length > allocator.end() ? file_length - allocator.end() : 0;
    for (const auto& [start, length] : allocator.free_by_offset()) unused += length;
    return unused;
}

}  // namespace archive::grf
