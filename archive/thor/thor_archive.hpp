#pragma once

// Reader of THOR patch archives: the header, the entry table, and entry contents, inflated whole when
// both their stored and announced lengths are at most kWholeInflateLimit (8 MiB), through fixed buffers
// otherwise.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "archive/archive_error.hpp"
#include "archive/binary_file.hpp"
#include "archive/entry_content.hpp"
#include "archive/thor/thor_format.hpp"
#include "archive/zlib_stream.hpp"

namespace archive::thor {

struct ThorHeader {
    bool use_grf_merging = false;
    std::uint32_t file_count = 0;
    ThorMode mode = ThorMode::MultipleFiles;
    std::string target_grf_name;  // empty: the configured default archive
};

struct ThorFileEntry {
    std::string relative_path;
    std::uint64_t offset = 0;
    std::uint32_t size_compressed = 0;
    std::uint32_t size = 0;
    bool is_removed = false;

    friend bool operator==(const ThorFileEntry&, const ThorFileEntry&) = default;
};

using ThorEntryMap = std::map<std::string, ThorFileEntry, std::less<>>;

class ThorArchive {
public:
    static ArchiveResult<ThorArchive> open(const std::filesystem::path& path);
    // Reads the archive from `file`, which it keeps open for its life.
    static ArchiveResult<ThorArchive> open(InputFile file);

    const ThorHeader& header() const { return header_; }
    bool use_grf_merging() const { return header_.use_grf_merging; }
    std::uint32_t file_count() const { return header_.file_count; }
    ThorMode mode() const { return header_.mode; }
    const std::string& target_grf_name() const { return header_.target_grf_name; }
    // Present for MultipleFiles archives.
    const std::optional<ThorTableLocation>& table_location() const { return table_location_; }

    const ThorEntryMap& entries() const { return entries_; }
    std::optional<ThorFileEntry> get_entry(std::string_view name) const;

    // The whole decompressed content; entries of 2^31 bytes or more are refused.
    ArchiveResult<Bytes> read_file_content(std::string_view name);
    // Decompresses the content into a new file at destination (replacing an existing one), written
    // through `files`; the parent folder must exist. On failure the destination is left as it was.
    ArchiveResult<void> extract_file(std::string_view name, const std::filesystem::path& destination,
                                     OutputFiles& files = disk_files());
    // Streams the decompressed content of an entry of this archive into the sink, checking that it has
    // exactly the announced size.
    ArchiveResult<void> stream_content(const ThorFileEntry& entry, const ByteSink& sink);
    // Yields the entry's stored bytes (its zlib stream) as they are, fewer if the file ends first.
    ByteSource stored_bytes(const ThorFileEntry& entry);

private:
    ThorArchive(InputFile file, ThorHeader header) : file_(std::move(file)), header_(std::move(header)) {}

    ArchiveResult<void> read_single_file_entry(std::span<const std::uint8_t> block);
    ArchiveResult<void> read_entry_table(std::span<const std::uint8_t> block, std::uint64_t header_end);
    ArchiveResult<void> check_entries_within_file();
    ArchiveResult<EntryContent> content_of(std::string_view name);

    InputFile file_;
    ThorHeader header_;
    std::optional<ThorTableLocation> table_location_;
    ThorEntryMap entries_;
};

}  // namespace archive::thor
