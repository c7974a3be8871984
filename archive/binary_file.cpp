#include "archive/binary_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

namespace archive {

class InputBacking {
public:
    virtual ~InputBacking() = default;
    virtual ArchiveResult<std::size_t> read_at_most(std::uint64_t position,
                                                    std::span<std::uint8_t> buffer) = 0;
    virtual ArchiveResult<std::uint64_t> size() = 0;
};

// Writes continue at the position where the last one ended, or where the last seek went.
class OutputBacking {
public:
    virtual ~OutputBacking() = default;
    virtual ArchiveResult<void> write(std::span<const std::uint8_t> bytes) = 0;
    virtual ArchiveResult<void> seek(std::uint64_t position) = 0;
    virtual std::uint64_t position() = 0;
    virtual ArchiveResult<void> flush() = 0;
    virtual ArchiveResult<void> close() = 0;
};

namespace {

// The system's text for the last failed file operation, or `fallback` when it left none.
ArchiveError last_io_error(const char* fallback) {
    const int code = errno;
    if (code == 0) return IoError{fallback};
    return ArchiveError::io(std::error_code(code, std::generic_category()));
}

class InputStream final : public InputBacking {
public:
    explicit InputStream(const std::filesystem::path& path) : stream_(path, std::ios::binary) {}
    bool is_open() const { return stream_.is_open(); }

    ArchiveResult<std::size_t> read_at_most(std::uint64_t position, std::span<std::uint8_t> buffer) override {
        stream_.clear();
        errno = 0;
        if (!stream_.seekg(static_cast<std::streamoff>(position)))
            return archive_failure(last_io_error("seek failed"));
        stream_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        if (stream_.bad()) return archive_failure(last_io_error("read failed"));
        return static_cast<std::size_t>(stream_.gcount());
    }

    ArchiveResult<std::uint64_t> size() override {
        stream_.clear();
        errno = 0;
        if (!stream_.seekg(0, std::ios::end)) return archive_failure(last_io_error("seek failed"));
        const auto end = stream_.tellg();
        if (end < 0) return archive_failure(last_io_error("failed to tell the file's length"));
        return static_cast<std::uint64_t>(end);
    }

private:
    std::ifstream stream_;
};

class InputMemory final : public InputBacking {
public:
    explicit InputMemory(Bytes bytes) : bytes_(std::move(bytes)) {}

    ArchiveResult<std::size_t> read_at_most(std::uint64_t position, std::span<std::uint8_t> buffer) override {
        if (position >= bytes_.size()) return 0;
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes_.size() - position));
        std::memcpy(buffer.data(), bytes_.data() + position, count);
        return count;
    }

    ArchiveResult<std::uint64_t> size() override { return bytes_.size(); }

private:
    Bytes bytes_;
};

class OutputStream final : public OutputBacking {
public:
    OutputStream(const std::filesystem::path& path, std::ios::openmode mode) : stream_(path, mode) {}
    bool is_open() const { return stream_.is_open(); }

    ArchiveResult<void> write(std::span<const std::uint8_t> bytes) override {
        errno = 0;
        if (!stream_.write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()))) {
            return archive_failure(last_io_error("write failed"));
        }
        return {};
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
        if (stream_.fail()) return archive_failure(last_io_error("failed to write file"));
        return {};
    }

private:
    std::ofstream stream_;
};

class OutputMemory final : public OutputBacking {
public:
    explicit OutputMemory(Bytes& bytes) : bytes_(bytes) {}

    ArchiveResult<void> write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > bytes_.max_size() - position_) return archive_failure(IoError{"write failed"});
        const auto end = static_cast<std::size_t>(position_ + bytes.size());
        if (end > bytes_.size()) bytes_.resize(end);
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ = end;
        return {};
    }

    ArchiveResult<void> seek(std::uint64_t position) override {
        if (position > bytes_.max_size()) return archive_failure(IoError{"seek failed"});
        position_ = position;
        return {};
    }

    std::uint64_t position() override { return position_; }
    ArchiveResult<void> flush() override { return {}; }
    ArchiveResult<void> close() override { return {}; }

private:
    Bytes& bytes_;
    std::uint64_t position_ = 0;
};

}  // namespace

InputFile::InputFile(std::unique_ptr<InputBacking> backing) : backing_(std::move(backing)) {}
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;
InputFile::~InputFile() = default;

ArchiveResult<InputFile> InputFile::open(const std::filesystem::path& path) {
    errno = 0;
    auto stream = std::make_unique<InputStream>(path);
    if (!stream->is_open()) return archive_failure(last_io_error("failed to open file"));
    return InputFile(std::move(stream));
}

InputFile InputFile::from_bytes(Bytes bytes) {
    return InputFile(std::make_unique<InputMemory>(std::move(bytes)));
}

ArchiveResult<std::size_t> InputFile::read_at_most(std::uint64_t position, std::span<std::uint8_t> buffer) {
    return backing_->read_at_most(position, buffer);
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

ArchiveResult<std::uint64_t> InputFile::size() { return backing_->size(); }

OutputFile::OutputFile(std::unique_ptr<OutputBacking> backing) : backing_(std::move(backing)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

ArchiveResult<OutputFile> OutputFile::create(const std::filesystem::path& path) {
    errno = 0;
    auto stream = std::make_unique<OutputStream>(path, std::ios::binary | std::ios::trunc);
    if (!stream->is_open()) return archive_failure(last_io_error("failed to create file"));
    return OutputFile(std::move(stream));
}

ArchiveResult<OutputFile> OutputFile::open_existing(const std::filesystem::path& path) {
    errno = 0;
    auto stream = std::make_unique<OutputStream>(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!stream->is_open()) return archive_failure(last_io_error("failed to open file"));
    return OutputFile(std::move(stream));
}

OutputFile OutputFile::over_bytes(Bytes& bytes) { return OutputFile(std::make_unique<OutputMemory>(bytes)); }

ArchiveResult<void> OutputFile::write(std::span<const std::uint8_t> bytes) { return backing_->write(bytes); }

ArchiveResult<void> OutputFile::write_at(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    TRY(backing_->seek(position));
    return write(bytes);
}

std::uint64_t OutputFile::position() { return backing_->position(); }

ByteSink OutputFile::sink() {
    return [this](std::span<const std::uint8_t> bytes) { return write(bytes); };
}

ArchiveResult<void> OutputFile::flush() { return backing_->flush(); }

ArchiveResult<void> OutputFile::close() { return backing_->close(); }

}  // namespace archive
