/*
 * Backs InputFile and OutputFile with files on disk through std::ifstream and std::ofstream,
 * turning stream failures into IoError values. Each operation clears errno before it acts and
 * reads it right after a failure. last_io_error then reports the system's cause or, when none was
 * set, a fixed text. disk_files hands out one shared DiskFiles, whose create truncates and whose
 * open_existing keeps the content.
 */
#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "archive/file_backing.hpp"

namespace archive {

namespace {

// The system's text for the last failed file operation, or `fallback` when it left none.
ArchiveError last_io_error(const char* fallback) {
    // Read first, so that building the error cannot change it.
    const int code = errno;
    if (code == 0) return IoError{fallback};
    return ArchiveError::io(std::error_code(code, std::generic_category()));
}

class InputStream final : public InputBacking {
public:
    explicit InputStream(const std::filesystem::path& path) : stream_(path, std::ios::binary) {}
    bool is_open() const { return stream_.is_open(); }

    ArchiveResult<std::size_t> read_at_most(std::uint64_t position, std::span<std::uint8_t> buffer) override {
        // A read that reached the end leaves eofbit and failbit set, and seekg on a failed stream
        // does nothing, so the state is cleared before every read.
        stream_.clear();
        errno = 0;
        if (!stream_.seekg(static_cast<std::streamoff>(position)))
            return archive_failure(last_io_error("seek failed"));
        stream_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        // Reading past the end sets failbit but not badbit, so only badbit is an error; a short
        // read returns the gcount of bytes it got.
        if (stream_.bad()) return archive_failure(last_io_error("read failed"));
        return static_cast<std::size_t>(stream_.gcount());
    }

    ArchiveResult<std::uint64_t> size() override {
        stream_.clear();
        errno = 0;
        // Leaves the get position at the end, which is harmless because every read seeks first.
        if (!stream_.seekg(0, std::ios::end)) return archive_failure(last_io_error("seek failed"));
        const auto end = stream_.tellg();
        if (end < 0) return archive_failure(last_io_error("failed to tell the file's length"));
        return static_cast<std::uint64_t>(end);
    }

private:
    std::ifstream stream_;
};

// The stream buffers what it is given, so each write takes it whole.
class OutputStream final : public OutputBacking {
public:
    OutputStream(const std::filesystem::path& path, std::ios::openmode mode) : stream_(path, mode) {}
    bool is_open() const { return stream_.is_open(); }

    ArchiveResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        errno = 0;
        // The stream takes the write whole or fails, so on success the count returned is the full
        // size.
        if (!stream_.write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()))) {
            return archive_failure(last_io_error("write failed"));
        }
        return bytes.size();
    }

    ArchiveResult<void> seek(std::uint64_t position) override {
        stream_.clear();  // a positioned write starts afresh after an earlier failure
        errno = 0;
        if (!stream_.seekp(static_cast<std::streamoff>(position)))
            return archive_failure(last_io_error("seek failed"));
        return {};
    }

    std::uint64_t position() override { return static_cast<std::uint64_t>(stream_.tellp()); }

    ArchiveResult<void> flush() override {
        errno = 0;
        if (!stream_.flush()) return archive_failure(last_io_error("failed to write file"));
        return {};
    }

    ArchiveResult<void> close() override {
        errno = 0;
        stream_.close();
        // close flushes the buffer, so a write the buffer held back fails here and sets failbit.
        if (stream_.fail()) return archive_failure(last_io_error("failed to write file"));
        return {};
    }

private:
    std::ofstream stream_;
};

ArchiveResult<std::unique_ptr<OutputBacking>> open_output_stream(const std::filesystem::path& path,
                                                                 std::ios::openmode mode,
                                                                 const char* failure) {
    // Cleared so that a failed open reports its own cause rather than an older errno.
    errno = 0;
    auto stream = std::make_unique<OutputStream>(path, mode);
    if (!stream->is_open()) return archive_failure(last_io_error(failure));
    return stream;
}

class DiskFiles final : public OutputFiles {
public:
    ArchiveResult<std::unique_ptr<OutputBacking>> create(const std::filesystem::path& path) override {
        return open_output_stream(path, std::ios::binary | std::ios::trunc, "failed to create file");
    }

    ArchiveResult<std::unique_ptr<OutputBacking>> open_existing(const std::filesystem::path& path) override {
        // Opening with in and out together does not truncate, and it fails when the file does not
        // exist.
        return open_output_stream(path, std::ios::binary | std::ios::in | std::ios::out,
                                  "failed to open file");
    }
};

}  // namespace

OutputFiles& disk_files() {
    // One instance, built on first use and shared by every caller.
    static DiskFiles files;
    return files;
}

ArchiveResult<std::unique_ptr<InputBacking>> open_disk_file(const std::filesystem::path& path) {
    errno = 0;
    auto stream = std::make_unique<InputStream>(path);
    if (!stream->is_open()) return archive_failure(last_io_error("failed to open file"));
    return stream;
}

}  // namespace archive
