#pragma once

// Files read and written by position, with failures as ArchiveError values carrying the system's text.
// Either is a file on disk or bytes held in memory, so that archives received whole, tests and fuzz
// inputs are read and written without a file of their own, or any backing of file_backing.hpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "archive/archive_error.hpp"
#include "archive/file_backing.hpp"
#include "archive/zlib_stream.hpp"

namespace archive {

class InputFile {
public:
    explicit InputFile(std::unique_ptr<InputBacking> backing);

    static ArchiveResult<InputFile> open(const std::filesystem::path& path);
    // Reads the given bytes, which the input keeps.
    static InputFile from_bytes(Bytes bytes);

    // Reads from `position` until the buffer is full or the file ends; returns the count read.
    ArchiveResult<std::size_t> read_at_most(std::uint64_t position, std::span<std::uint8_t> buffer);
    // Reads exactly buffer.size() bytes; a file that ends first is an IoError.
    ArchiveResult<void> read_exact(std::uint64_t position, std::span<std::uint8_t> buffer);
    // Yields the `length` bytes from `position` on, fewer if the file ends first. The source reads
    // through this file, which must outlive it.
    ByteSource range_source(std::uint64_t position, std::uint64_t length);
    // The file's current length in bytes.
    ArchiveResult<std::uint64_t> size();

    InputFile(InputFile&&) noexcept;
    InputFile& operator=(InputFile&&) noexcept;
    ~InputFile();

private:
    std::unique_ptr<InputBacking> backing_;
};

class OutputFile {
public:
    explicit OutputFile(std::unique_ptr<OutputBacking> backing);

    // Creates the file, truncating an existing one.
    static ArchiveResult<OutputFile> create(const std::filesystem::path& path,
                                            OutputFiles& files = disk_files());
    // Opens an existing file for writing without truncating it, as an in-place update needs.
    static ArchiveResult<OutputFile> open_existing(const std::filesystem::path& path,
                                                   OutputFiles& files = disk_files());
    // Writes into `bytes` as open_existing does into a file: from position 0, over what they hold, growing
    // them as needed. They must outlive the output.
    static OutputFile over_bytes(Bytes& bytes);

    // Writes all of `bytes`, in as many calls to the backing as it needs.
    ArchiveResult<void> write(std::span<const std::uint8_t> bytes);
    ArchiveResult<void> write_at(std::uint64_t position, std::span<const std::uint8_t> bytes);
    std::uint64_t position();
    // A sink that appends through this file, which must outlive it.
    ByteSink sink();
    // Hands everything written so far to the operating system.
    ArchiveResult<void> flush();
    // Flushes and closes; the file's last write errors surface here.
    ArchiveResult<void> close();

    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;
    ~OutputFile();

private:
    std::unique_ptr<OutputBacking> backing_;
};

}  // namespace archive
