/*
 * Implements InputFile and OutputFile as thin wrappers that forward to an owned backing, either
 * one opened on disk or one of the two in-memory backings defined here. InputFile reads by
 * absolute position and keeps no cursor; range_source turns a range into a ByteSource that keeps
 * its own. OutputFile writes at the backing's current position, so write_at seeks first and write
 * loops until the backing has taken every byte.
 */
#include "archive/binary_file.hpp"

#include <algorithm>
#include <cstring>

namespace archive {

namespace {

class InputMemory final : public InputBacking {
public:
    explicit InputMemory(Bytes bytes) : bytes_(std::move(bytes)) {}

    ArchiveResult<std::size_t> read_at_most(std::uint64_t position, std::span<std::uint8_t> buffer) override {
        // A position at or past the end reads nothing rather than failing, as the end of a file
        // does; read_exact turns that into an error.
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

class OutputMemory final : public OutputBacking {
public:
    // Holds a reference, so the caller's bytes are written in place and must outlive the backing.
    explicit OutputMemory(Bytes& bytes) : bytes_(bytes) {}

    ArchiveResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        // position_ never exceeds max_size because seek checks it, so this subtraction cannot wrap
        // and end below fits in size_t.
        if (bytes.size() > bytes_.max_size() - position_) return archive_failure(IoError{"write failed"});
        const auto end = static_cast<std::size_t>(position_ + bytes.size());
        // A write after a seek past the end grows the bytes up to end, so resize fills the gap
        // between the old end and position_.
        if (end > bytes_.size()) bytes_.resize(end);
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ = end;
        return bytes.size();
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
    return InputFile(TRY(open_disk_file(path)));
}

InputFile InputFile::from_bytes(Bytes bytes) {
    return InputFile(std::make_unique<InputMemory>(std::move(bytes)));
}

ArchiveResult<std::size_t> InputFile::read_at_most(std::uint64_t position, std::span<std::uint8_t> buffer) {
    return backing_->read_at_most(position, buffer);
}

// For a 10-byte file, position 8 and a 4-byte buffer, read_at_most returns 2 and this fails.
ArchiveResult<void> InputFile::read_exact(std::uint64_t position, std::span<std::uint8_t> buffer) {
    auto count = TRY(read_at_most(position, buffer));
    if (count != buffer.size()) return archive_failure(IoError{"failed to fill whole buffer"});
    return {};
}

ByteSource InputFile::range_source(std::uint64_t position, std::uint64_t length) {
    // position and length are the source's own state, advanced by each call. For length 5 and
    // 4-byte buffers, the first call reads 4 bytes, the second reads 1, and the third returns 0
    // without reading.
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

ArchiveResult<OutputFile> OutputFile::create(const std::filesystem::path& path, OutputFiles& files) {
    return OutputFile(TRY(files.create(path)));
}

ArchiveResult<OutputFile> OutputFile::open_existing(const std::filesystem::path& path, OutputFiles& files) {
    return OutputFile(TRY(files.open_existing(path)));
}

OutputFile OutputFile::over_bytes(Bytes& bytes) { return OutputFile(std::make_unique<OutputMemory>(bytes)); }

ArchiveResult<void> OutputFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t written = TRY(backing_->write(bytes));
        // A backing that takes nothing is a failure, since retrying it would loop forever.
        if (written == 0) return archive_failure(IoError{"write failed"});
        bytes = bytes.subspan(written);
    }
    return {};
}

ArchiveResult<void> OutputFile::write_at(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    // The backing's position is moved, so a later write or sink continues after these bytes.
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
