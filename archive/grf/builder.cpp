#include "archive/grf/builder.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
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
// Compressed and uncompressed lengths in front of the compressed table.
constexpr std::uint32_t kTableDescriptorSize = 8;

// The table and the header store positions relative to the end of the header in 32 bits; a position
// beyond that would be written truncated and point at the wrong bytes.
bool addressable(std::uint64_t offset) { return offset - kHeaderSize <= kMaxU32; }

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
        ranges.push_back(
            {archive.table_offset() + kHeaderSize, kTableDescriptorSize + (empty ? 0 : sizes->compressed)});
    }
    return ranges;
}

// The records carried over from the old table are listed as the builder lists every entry: the stored
// length as both lengths, and flags 1.
void list_as_written(Bytes& table) {
    for (std::size_t position = 0; position < table.size();) {
        const std::size_t name_length = std::strlen(reinterpret_cast<const char*>(table.data() + position));
        std::uint8_t* fields = table.data() + position + name_length + 1;
        std::memcpy(fields, fields + 4, 4);
        fields[12] = 1;
        position += name_length + 1 + kRecordFieldsSize;
    }
}

}  // namespace

GrfArchiveBuilder::GrfArchiveBuilder(OutputFile file, StorageSync sync, std::uint64_t start,
                                     DynAlloc allocator, std::uint32_t version_major,
                                     std::uint32_t version_minor)
    : file_(std::move(file)),
      sync_(std::move(sync)),
      start_(start),
      allocator_(std::move(allocator)),
      version_major_(version_major),
      version_minor_(version_minor) {}

GrfArchiveBuilder::GrfArchiveBuilder(GrfArchiveBuilder&& other) noexcept
    : file_(std::move(other.file_)),
      sync_(std::move(other.sync_)),
      start_(other.start_),
      allocator_(std::move(other.allocator_)),
      listed_(std::move(other.listed_)),
      dropped_(std::move(other.dropped_)),
      dropped_count_(other.dropped_count_),
      stored_(std::move(other.stored_)),
      version_major_(other.version_major_),
      version_minor_(other.version_minor_),
      finished_(std::exchange(other.finished_, true)) {}

GrfArchiveBuilder::~GrfArchiveBuilder() { (void)finish(); }

ArchiveResult<GrfArchiveBuilder> GrfArchiveBuilder::create(OutputFile file, StorageSync sync) {
    const std::uint64_t start = file.position();
    const HeaderBytes placeholder{};
    if (auto written = file.write_at(start, placeholder); !written) return archive_failure(written.error());
    return GrfArchiveBuilder(std::move(file), std::move(sync), start, DynAlloc(), 2, 0);
}

ArchiveResult<GrfArchiveBuilder> GrfArchiveBuilder::from_archive(GrfArchive archive, OutputFile file,
                                                                 StorageSync sync) {
    if (archive.version_major() != 2) {
        return archive_failure(SerializationError{"Archives of version 1.x cannot be updated"});
    }
    auto allocator = DynAlloc::from_entries(used_ranges(archive));
    if (!allocator) return archive_failure(allocator.error());
    GrfArchiveBuilder builder(std::move(file), std::move(sync), 0, std::move(*allocator),
                              archive.version_major(), archive.version_minor());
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
    return store(name, size_compressed, size,
                 [&](std::uint64_t position) { return file_.write_at(position, stored); });
}

ArchiveResult<void> GrfArchiveBuilder::import_stored(const std::string& name, const ByteSource& source,
                                                     std::uint32_t size, std::uint32_t size_compressed) {
    return store(name, size_compressed, size, [&](std::uint64_t position) -> ArchiveResult<void> {
        Bytes buffer(std::min<std::size_t>(kCopyChunkSize, size_compressed));
        for (std::uint32_t copied = 0; copied < size_compressed;) {
            const auto wanted =
                std::span(buffer).first(std::min<std::size_t>(buffer.size(), size_compressed - copied));
            auto count = source(wanted);
            if (!count) return archive_failure(count.error());
            if (*count == 0) return archive_failure(IoError{"failed to fill whole buffer"});
            if (auto written = file_.write_at(position + copied, wanted.first(*count)); !written)
                return written;
            copied += static_cast<std::uint32_t>(*count);
        }
        return {};
    });
}

ArchiveResult<void> GrfArchiveBuilder::import_thor_entry(thor::ThorArchive& thor, const std::string& name) {
    const auto entry = thor.get_entry(name);
    if (!entry) return archive_failure(EntryNotFound{});
    return import_stored(name, thor.stored_bytes(*entry), entry->size, entry->size_compressed);
}

ArchiveResult<void> GrfArchiveBuilder::store(const std::string& name, std::uint32_t length,
                                             std::uint32_t size, const StoredWriter& write) {
    auto offset = place(name, length);
    if (!offset) return archive_failure(offset.error());
    if (!addressable(*offset)) return archive_failure(TryFromIntError{});
    if (auto written = write(start_ + *offset); !written) return archive_failure(written.error());
    stored_.insert_or_assign(name, GrfBuilderEntry{*offset, size, length, false});
    drop_listed(name);
    return {};
}

// A listed entry's bytes stay where they are until the new header is written, so its replacement gets new
// space; an entry stored by this builder is grown or moved in its own range.
ArchiveResult<std::uint64_t> GrfArchiveBuilder::place(const std::string& name, std::uint32_t length) {
    const auto existing = stored_.find(name);
    if (existing == stored_.end()) return allocator_.allocate(length);
    // The old range now belongs to the new bytes, whether or not they arrive.
    const GrfBuilderEntry old = existing->second;
    stored_.erase(existing);
    return allocator_.reallocate(old.offset, old.size_compressed, length);
}

ArchiveResult<void> GrfArchiveBuilder::remove_entry(const std::string& name) {
    const auto existing = stored_.find(name);
    if (existing == stored_.end()) {
        drop_listed(name);
        return {};
    }
    const GrfBuilderEntry removed = existing->second;
    stored_.erase(existing);
    return allocator_.release(removed.offset, removed.size_compressed);
}

std::optional<GrfBuilderEntry> GrfArchiveBuilder::entry(std::string_view name) const {
    if (const auto stored = stored_.find(name); stored != stored_.end()) return stored->second;
    const auto number = listed_number(name);
    if (!number) return std::nullopt;
    const GrfTableRecord record = listed_.record(*number);
    return GrfBuilderEntry{record.offset, record.size, record.size_compressed_aligned, true};
}

// The number of the listed record of this name, unless it was replaced or removed.
std::optional<std::size_t> GrfArchiveBuilder::listed_number(std::string_view name) const {
    if (listed_.empty()) return std::nullopt;
    const auto encoded = encode_windows1252(name);
    if (!encoded) return std::nullopt;
    const auto number = listed_.number_of(*encoded);
    if (!number || dropped_[*number]) return std::nullopt;
    return number;
}

void GrfArchiveBuilder::drop_listed(std::string_view name) {
    if (const auto number = listed_number(name)) {
        dropped_[*number] = true;
        ++dropped_count_;
    }
}

ArchiveResult<Bytes> GrfArchiveBuilder::file_table() {
    Bytes table = std::move(listed_).take_table(dropped_);
    dropped_ = {};
    dropped_count_ = 0;
    list_as_written(table);
    for (const auto& [name, entry] : stored_) {
        const auto encoded = encode_windows1252(name);
        if (!encoded) return archive_failure(SerializationError{"Encoding failed"});
        append_table_record(table, GrfTableRecord{.encoded_name = *encoded,
                                                  .offset = entry.offset,
                                                  .size_compressed = entry.size_compressed,
                                                  .size_compressed_aligned = entry.size_compressed,
                                                  .size = entry.size,
                                                  .flags = 1});
    }
    return table;
}

ArchiveResult<void> GrfArchiveBuilder::make_durable() {
    if (auto flushed = file_.flush(); !flushed) return archive_failure(flushed.error());
    if (!sync_) return {};
    if (const std::error_code failure = sync_()) return archive_failure(ArchiveError::io(failure));
    return {};
}

ArchiveResult<void> GrfArchiveBuilder::finish() {
    if (finished_) return {};
    finished_ = true;
    const std::size_t entry_count = this->entry_count();
    if (entry_count > kMaxEntryCount) return archive_failure(TryFromIntError{});
    auto table = file_table();
    if (!table) return archive_failure(table.error());
    const std::uint64_t table_size = table->size();
    auto compressed = deflate_buffer(*table);
    *table = Bytes();
    if (!compressed) return archive_failure(compressed.error());
    if (table_size > kMaxU32 || compressed->size() > kMaxU32 - kTableDescriptorSize) {
        return archive_failure(TryFromIntError{});
    }
    Bytes descriptor;
    append_u32le(descriptor, static_cast<std::uint32_t>(compressed->size()));
    append_u32le(descriptor, static_cast<std::uint32_t>(table_size));

    auto table_position =
        allocator_.allocate(static_cast<std::uint32_t>(kTableDescriptorSize + compressed->size()));
    if (!table_position) return archive_failure(table_position.error());
    if (!addressable(*table_position)) return archive_failure(TryFromIntError{});
    const std::uint64_t position = start_ + *table_position;
    if (auto written = file_.write_at(position, descriptor); !written)
        return archive_failure(written.error());
    if (auto written = file_.write_at(position + kTableDescriptorSize, *compressed); !written) {
        return archive_failure(written.error());
    }
    if (auto durable = make_durable(); !durable) return durable;

    const GrfHeader header{.key = written_key(),
                           .table_offset = static_cast<std::uint32_t>(*table_position - kHeaderSize),
                           .seed = 0,
                           .count_field = static_cast<std::uint32_t>(entry_count + kCountBias),
                           .version_major = version_major_,
                           .version_minor = version_minor_};
    if (auto written = file_.write_at(start_, encode_header(header)); !written) return written;
    return make_durable();
}

}  // namespace archive::grf
