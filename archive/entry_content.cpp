/*
 * Reads an entry's content into memory or extracts it to a file, in both cases by running
 * content.stream into a sink.
 */
#include "archive/entry_content.hpp"

#include "archive/binary_file.hpp"
#include "archive/partial_file.hpp"

namespace archive {

ArchiveResult<Bytes> read_whole_content(const EntryContent& content) {
    // Checked against the announced size before streaming, so an oversized entry costs no reads.
    if (content.size > kMaxBufferedContentSize) {
        return archive_failure(ParsingError{"Entry is too large to be read into memory"});
    }
    Bytes bytes;
    TRY(content.stream(append_sink(bytes)));
    return bytes;
}

ArchiveResult<void> extract_content(const EntryContent& content, const std::filesystem::path& destination,
                                    OutputFiles& files) {
    // Written beside the destination first, so that a failure leaves no half-written file behind.
    const auto partial = partial_path_of(destination);
    auto written = [&]() -> ArchiveResult<void> {
        auto file = TRY(OutputFile::create(partial, files));
        TRY(content.stream(file.sink()));
        return file.close();
    }();
    // settle_partial_file is told whether writing succeeded; an error it reports takes precedence
    // over written's own.
    if (const auto moved = settle_partial_file(partial, destination, written.has_value())) {
        return archive_failure(ArchiveError::io(moved));
    }
    return written;
}

}  // namespace archive
