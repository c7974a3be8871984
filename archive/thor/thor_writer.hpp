#pragma once

// Writer of THOR patch archives. Contents are compressed while they are written, or copied as stored
// zlib streams from another archive; in MultipleFiles mode an integrity entry can list the CRC-32 of
// every stored entry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "archive/archive_error.hpp"
#include "archive/binary_file.hpp"
#include "archive/thor/thor_format.hpp"
#include "archive/zlib_stream.hpp"

namespace archive::thor {

struct ThorWriterOptions {
    ThorMode mode = ThorMode::MultipleFiles;
    bool use_grf_merging = true;
    std::string target_grf_name;  // UTF-8, at most 255 bytes; empty for the configured default
    bool with_integrity = true;   // MultipleFiles only
};

class ThorWriter {
public:
    // Creates (or truncates) the file and writes the header.
    static ArchiveResult<ThorWriter> create(const std::filesystem::path& path, ThorWriterOptions options);
    // Writes the archive through `file`, from position 0 on.
    static ArchiveResult<ThorWriter> create(OutputFile file, ThorWriterOptions options);

    // Compresses the content at the default level as it is written.
    ArchiveResult<void> add_content(std::string_view name, const ByteSource& content);
    ArchiveResult<void> add_content(std::string_view name, std::span<const std::uint8_t> content);
    // Copies an entry's stored zlib stream as it is, inflating it on the way only to check that it holds
    // `size` bytes and to take their CRC-32.
    ArchiveResult<void> add_stored(std::string_view name, const ByteSource& stored, std::uint32_t size);
    // Marks a file for removal (MultipleFiles only).
    ArchiveResult<void> add_removal(std::string_view name);

    // Writes the integrity entry, the entry table and the final header, and closes the file.
    ArchiveResult<void> finish();

private:
    // A table record; names are kept as their Windows-1252 bytes.
    struct Record {
        std::string name_bytes;
        bool is_removed = false;
        std::uint32_t offset = 0;
        std::uint32_t size_compressed = 0;
        std::uint32_t size = 0;
    };

    ThorWriter(OutputFile file, ThorWriterOptions options)
        : file_(std::move(file)), options_(std::move(options)) {}

    ArchiveResult<std::string> accept_name(std::string_view name, bool is_removal);
    // Writes what `write_data` produces as the next entry's data and records it.
    template <typename WriteData>
    ArchiveResult<void> add_entry(std::string_view name, WriteData&& write_data);
    ArchiveResult<void> write_header();
    ArchiveResult<void> write_entry_table();
    ArchiveResult<void> write_integrity_entry();
    std::uint64_t header_end() const;

    OutputFile file_;
    ThorWriterOptions options_;
    std::vector<Record> records_;
    std::set<std::string, std::less<>> names_;
    // "name=checksum" lines of the stored entries.
    std::string integrity_lines_;
    std::optional<ThorTableLocation> table_location_;
};

}  // namespace archive::thor
