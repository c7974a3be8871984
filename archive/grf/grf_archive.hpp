#pragma once

// Reader of GRF archives: the header, the entry table, and entry contents, inflated whole when both their
// stored and announced lengths are at most kWholeInflateLimit (8 MiB), through fixed buffers otherwise, or
// their stored bytes as they are.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "archive/archive_error.hpp"
#include "archive/binary_file.hpp"
#include "archive/entry_content.hpp"
#include "archive/grf/grf_entry_map.hpp"
#include "archive/grf/grf_format.hpp"
#include "archive/grf/grf_header.hpp"

namespace archive::grf {

// Lengths of the compressed file table and of its decompressed form, as the archive announces them.
struct GrfTableSizes {
    std::uint32_t compressed = 0;
    std::uint32_t uncompressed = 0;

    friend bool operator==(const GrfTableSizes&, const GrfTableSizes&) = default;
};

class GrfArchive {
public:
    // Versions 2.x and 0x300 are read whole; 1.1 to 1.3 open with no entries and no table sizes.
    static ArchiveResult<GrfArchive> open(const std::filesystem::path& path);
    // Reads the archive from `file`, which it keeps open for its life.
    static ArchiveResult<GrfArchive> open(InputFile file);

    const GrfEntryMap& entries() const { return entries_; }
    std::optional<GrfFileEntry> get_entry(std::string_view name) const;

    std::uint32_t file_count() const { return header_.file_count(); }
    // Whether the archive lists its entries: versions 2.x and 0x300 do, 1.x archives are opened unlisted.
    bool lists_entries() const { return table_sizes_.has_value(); }
    // The version, signature and 0x300 table field, as an update keeps them.
    const GrfFormat& format() const { return format_; }
    // 0x300, or the major version times 256 plus the minor one: 0x200, 0x103...
    std::uint32_t version() const { return format_.version; }
    std::uint32_t version_major() const { return header_.version_major(); }
    std::uint32_t version_minor() const { return header_.version_minor(); }
    std::uint64_t table_offset() const { return header_.table_offset; }  // relative to the end of the header
    std::uint32_t seed() const { return header_.seed; }
    const GrfKey& key() const { return header_.key; }
    const std::optional<GrfTableSizes>& table_sizes() const { return table_sizes_; }

    // The whole decompressed content; entries of 2^31 bytes or more are refused.
    ArchiveResult<Bytes> read_file_content(std::string_view name);
    // Decompresses the content into a new file at destination (replacing an existing one), written
    // through `files`; the parent folder must exist. On failure the destination is left as it was.
    ArchiveResult<void> extract_file(std::string_view name, const std::filesystem::path& destination,
                                     OutputFiles& files = disk_files());
    // Streams the decompressed content of an entry of this archive into the sink, checking that it has
    // exactly the announced size. An encrypted entry is refused: its stored bytes are no zlib stream.
    ArchiveResult<void> stream_content(const GrfFileEntry& entry, const ByteSink& sink);
    // Yields the entry's stored bytes (its aligned length) as they are, fewer if the file ends first.
    ByteSource stored_bytes(const GrfFileEntry& entry);
    // Yields the `length` bytes from `position` on as they are, fewer if the file ends first: the stored
    // bytes of entries that lie together, read at once.
    ByteSource stored_range(std::uint64_t position, std::uint64_t length);

    // Lets the file go, keeping everything read from it, so that the file can be moved (Windows moves no
    // open file). Stored bytes cannot be read until reopen_at.
    void close_file();
    // Reads stored bytes from `path` from now on: the archive's file, moved there since close_file. Its
    // header must still be the one read at open, or the archive stays closed.
    ArchiveResult<void> reopen_at(const std::filesystem::path& path);

    // Hands the entries over, as a builder that updates the archive takes them.
    GrfEntryMap take_entries() && { return std::move(entries_); }

private:
    GrfArchive(InputFile file, const GrfHeader& header);

    ArchiveResult<void> read_file_table();
    ArchiveResult<EntryContent> content_of(std::string_view name);

    InputFile file_;
    GrfHeader header_;
    GrfFormat format_;
    std::optional<GrfTableSizes> table_sizes_;
    GrfEntryMap entries_;
};

}  // namespace archive::grf
