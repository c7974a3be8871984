#pragma once

// An entry's content as every reader hands it out besides streaming it: whole in memory, within a limit,
// or as a file written whole or not at all.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "archive/archive_error.hpp"
#include "archive/file_backing.hpp"
#include "archive/zlib_stream.hpp"

namespace archive {

// One entry's content: its announced length, and what streams it into a sink.
struct EntryContent {
    std::uint64_t size = 0;
    std::function<ArchiveResult<void>(const ByteSink& sink)> stream;
};

// The longest content read into memory whole; a 32-bit process cannot hold 2^31 bytes in one buffer.
inline constexpr std::uint64_t kMaxBufferedContentSize = (1ull << 31) - 1;

// The whole content; contents announced as longer than kMaxBufferedContentSize are refused ("Entry is too
// large to be read into memory") before anything is read.
ArchiveResult<Bytes> read_whole_content(const EntryContent& content);

// Writes the content into a new file at destination (replacing an existing one), through a partial file
// beside it, opened through `files`; the parent folder must exist. On failure the destination is left as
// it was.
ArchiveResult<void> extract_content(const EntryContent& content, const std::filesystem::path& destination,
                                    OutputFiles& files = disk_files());

}  // namespace archive
