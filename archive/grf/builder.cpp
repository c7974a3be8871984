#include "archive/grf/builder.hpp"

#include <algorithm>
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
    for (std::size_t number = 0; number < entries.size(); ++number) {
        const GrfTableRecord record = entries.record(number);
        ranges.push_back({record.offset, record.size_compressed_aligned});
    }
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

}  // namespace

GrfArchiveBuilder::GrfArchiveBuilder(OutputFile file, StorageSync sync, std::uint64_t start,
                                     DynAlloc allocator, const GrfFormat& format)
    : file_(std::move(file)),
      sync_(std::move(sync)),
      start_(start),
      allocator_(std::move(allocator)),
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
    builder.listed_ = std::move(archive).take_entries();
    builder.dropped_.assign(builder.listed_.size(), false);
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
    const std::uint32_t length = record.size_compressed_aligned;
    return store(name, record, match, [&](std::uint64_t position) -> ArchiveResult<void> {
        Bytes buffer(std::min<std::size_t>(kCopyChunkSize, length));
        for (std::uint32_t copied = 0; copied < length;) {
            const auto wanted =
                std::span(buffer).first(std::min<std::size_t>(buffer.size(), length - copied));
            auto count = TRY(source(wanted));
            if (count == 0) return archive_failure(IoError{"failed to fill whole buffer"});
            TRY(file_.write_at(position + copied, wanted.first(count)));
            copied += static_cast<std::uint32_t>(count);
        }
        return {};
    });
}

ArchiveResult<void> GrfArchiveBuilder::import_grf_entry(GrfArchive& source, const GrfFileEntry& entry) {
    return copy_stored(entry.relative_path, source.stored_bytes(entry), kept_record(entry), NameMatch::Exact);
}

bool GrfArchiveBuilder::replaces(NameMatch match, const std::string& existing, const std::string& name) {
    return match == NameMatch::SameEntry || existing == name;
}

ArchiveResult<void> GrfArchiveBuilder::store(const std::string& name, GrfBuilderEntry record, NameMatch match,
                                             const StoredWriter& write) {
    auto offset = TRY(place(name, record.size_compressed_aligned, match));
    TRY(require_within_version_limit(format_.version, offset + record.size_compressed_aligned));
    TRY(write(start_ + offset));
    // What the table on disk lists is replaced only now, so that a failed write keeps it.
    drop_listed(name, match);
    record.offset = offset;
    record.referenced_on_disk = false;
    stored_.emplace(name, record);
    return {};
}

// A listed entry's bytes stay where they are until the new header is written, so its replacement gets new
// space. The space of what this builder stored under the name goes to the new bytes, whether or not they
// arrive: one range is reused, any other is released.
ArchiveResult<std::uint64_t> GrfArchiveBuilder::place(const std::string& name, std::uint32_t length,
                                                      NameMatch match) {
    std::optional<GrfBuilderEntry> reused;
    const auto [first, last] = stored_.equal_range(name);
    for (auto old = first; old != last;) {
        if (!replaces(match, old->first, name)) {
            ++old;
            continue;
        }
        if (reused) {
            TRY(allocator_.release(old->second.offset, old->second.size_compressed_aligned));
        } else {
            reused = old->second;
        }
        old = stored_.erase(old);
    }
    if (!reused) return allocator_.allocate(length);
    return allocator_.reallocate(reused->offset, reused->size_compressed_aligned, length);
}

ArchiveResult<void> GrfArchiveBuilder::remove_entry(const std::string& name) {
    drop_listed(name, NameMatch::SameEntry);
    const auto [first, last] = stored_.equal_range(name);
    ArchiveResult<void> released;
    for (auto removed = first; removed != last; ++removed) {
        auto release = allocator_.release(removed->second.offset, removed->second.size_compressed_aligned);
        if (released) released = std::move(release);
    }
    stored_.erase(first, last);
    return released;
}

std::optional<GrfBuilderEntry> GrfArchiveBuilder::entry(std::string_view name) const {
    const auto [first, last] = stored_.equal_range(name);
    const auto stored = std::find_if(first, last, [&](const auto& named) { return named.first == name; });
    if (stored != last) return stored->second;
    const auto numbers = listed_numbers(name, NameMatch::Exact);
    if (numbers.empty()) return std::nullopt;
    GrfBuilderEntry listed = kept_record(listed_.record(numbers.front()).decoded());
    listed.referenced_on_disk = true;
    return listed;
}

// The numbers of the listed records a store of `name` replaces, unless already replaced or removed.
std::vector<std::size_t> GrfArchiveBuilder::listed_numbers(std::string_view name, NameMatch match) const {
    std::vector<std::size_t> numbers;
    if (listed_.empty()) return numbers;
    const auto encoded = encode_windows1252(name);
    if (!encoded) return numbers;
    if (match == NameMatch::SameEntry) {
        numbers = listed_.numbers_of_same_entry(*encoded);
    } else if (const auto number = listed_.number_of(*encoded)) {
        numbers.push_back(*number);
    }
    std::erase_if(numbers, [&](std::size_t number) { return dropped_[number]; });
    return numbers;
}

void GrfArchiveBuilder::drop_listed(std::string_view name, NameMatch match) {
    for (const std::size_t number : listed_numbers(name, match)) {
        dropped_[number] = true;
        ++dropped_count_;
    }
}

ArchiveResult<Bytes> GrfArchiveBuilder::file_table() {
    // The listed records are laid out as the archive's version has them, which the format keeps.
    const RecordLayout layout = record_layout_of(format_.version);
    Bytes table = std::move(listed_).take_table(dropped_);
    dropped_ = {};
    dropped_count_ = 0;
    for (const auto& [name, entry] : stored_) {
        const auto encoded = encode_windows1252(name);
        if (!encoded) return archive_failure(SerializationError{"Encoding failed"});
        append_table_record(table,
                            GrfTableRecord{.encoded_name = *encoded,
                                           .offset = entry.offset,
                                           .size_compressed = entry.size_compressed,
                                           .size_compressed_aligned = entry.size_compressed_aligned,
                                           .size = entry.size,
                                           .flags = entry.flags},
                            layout);
    }
    return table;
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
    auto compressed = TRY(deflate_buffer(table));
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
