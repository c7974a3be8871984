#include "archive/entry_content.hpp"

#include "archive/binary_file.hpp"
#include "archive/partial_file.hpp"

namespace archive {

ArchiveResult<Bytes> read_whole_content(const EntryContent& content) {
    if (content.size > kMaxBufferedContentSize) {
        return archive_failure(ParsingError{"Entry is too large to be read into memory"});
    }
    Bytes bytes;
    if (auto streamed = content.stream(append_sink(bytes)); !streamed)
        return archive_failure(streamed.error());
    return bytes;
}

ArchiveResult<void> extract_content(const EntryContent& content, const std::filesystem::path& destination) {
    const auto partial = partial_path_of(destination);
    auto written = [&]() -> ArchiveResult<void> {
        auto file = OutputFile::create(partial);
        if (!file) return archive_failure(file.error());
        if (auto streamed = content.stream(file->sink()); !streamed) return streamed;
        return file->close();
    }();
    if (const auto moved = settle_partial_file(partial, destination, written.has_value())) {
        return archive_failure(ArchiveError::io(moved));
    }
    return written;
}

}  // namespace archive
