#include "archive/binary_file.hpp"

#include <cerrno>
#include <string>
#include <system_error>

namespace archive {

namespace {

// The system's text for the last failed file operation, or `fallback` when it left none.
ArchiveError last_io_error(const char* fallback) {
    const int code = errno;
    if (code == 0) return IoError{fallback};
    return ArchiveError::io(std::error_code(code, std::generic_category()));
}

}  // namespace

ArchiveResult<InputFile> InputFile::open(const std::filesystem::path& path) {
    errno = 0;
    auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!stream->is_open()) return archive_failure(last_io_error("failed to open file"));
    return InputFile(std::move(stream));
}

ArchiveResult<std::size_t> InputFile::read_at_most(std::uint64_t position, std::span<std::uint8_t> buffer) {
    stream_->clear();
    errno = 0;
    if (!stream_->seekg(static_cast<std::streamoff>(position)))
        return archive_failure(last_io_error("seek failed"));
    stream_->read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    if (stream_->bad()) return archive_failure(last_io_error("read failed"));
    return static_cast<std::size_t>(stream_->gcount());
}

ArchiveResult<void> InputFile::read_exact(std::uint64_t position, std::span<std::uint8_t> buffer) {
    auto count = TRY(read_at_most(position, buffer));
    if (count != buffer.size()) return archive_failure(IoError{"failed to fill whole buffer"});
    return {};
}

ByteSource InputFile::range_source(std::uint64_t position, std::uint64_t length) {
    return [this, position, length](std::span<std::uint8_t> buffer) mutable -> ArchiveResult<std::size_t> {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length));
        if (wanted == 0) return 0;
        auto count = TRY(read_at_most(position, buffer.first(wanted)));
        position += count;
        length = count < wanted ? 0 : length - count;  // a short read means the file has ended
        return count;
    };
}

ArchiveResult<std::uint64_t> InputFile::size() {
    stream_->clear();
    errno = 0;
    if (!stream_->seekg(0, std::ios::end)) return archive_failure(last_io_error("seek failed"));
    const auto end = stream_->tellg();
    if (end < 0) return archive_failure(last_io_error("failed to tell the file's length"));
    return static_cast<std::uint64_t>(end);
}

ArchiveResult<OutputFile> OutputFile::create(const std::filesystem::path& path) {
    errno = 0;
    auto stream = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!stream->is_open()) return archive_failure(last_io_error("failed to create file"));
    return OutputFile(std::move(stream));
}

ArchiveResult<OutputFile> OutputFile::open_existing(const std::filesystem::path& path) {
    errno = 0;
    auto stream = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!stream->is_open()) return archive_failure(last_io_error("failed to open file"));
    return OutputFile(std::move(stream));
}

ArchiveResult<void> OutputFile::write(std::span<const std::uint8_t> bytes) {
    errno = 0;
    if (!stream_->write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()))) {
        return archive_failure(last_io_error("write failed"));
    }
    return {};
}

ArchiveResult<void> OutputFile::write_at(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    stream_->clear();  // a positioned write starts afresh after an earlier failure
    errno = 0;
    if (!stream_->seekp(static_cast<std::streamoff>(position)))
        return archive_failure(last_io_error("seek failed"));
    return write(bytes);
}

std::uint64_t OutputFile::position() { return static_cast<std::uint64_t>(stream_->tellp()); }

ByteSink OutputFile::sink() {
    return [this](std::span<const std::uint8_t> bytes) { return write(bytes); };
}

ArchiveResult<void> OutputFile::flush() {
    errno = 0;
    if (!stream_->flush()) return archive_failure(last_io_error("failed to write file"));
    return {};
}

ArchiveResult<void> OutputFile::close() {
    errno = 0;
    stream_->close();
    if (stream_->fail()) return archive_failure(last_io_error("failed to write file"));
    return {};
}

}  // namespace archive
