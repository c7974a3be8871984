#pragma once

// What InputFile and OutputFile read and write through: a file on disk or bytes in memory, or a test's
// own that fails on purpose. Each call moves a whole buffer, so a backing costs one virtual call per
// buffer, never one per byte.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "archive/archive_error.hpp"

namespace archive {

class InputBacking {
public:
    virtual ~InputBacking() = default;
    // Reads from `position` until the buffer is full or the file ends; returns the count read.
    virtual ArchiveResult<std::size_t> read_at_most(std::uint64_t position,
                                                    std::span<std::uint8_t> buffer) = 0;
    virtual ArchiveResult<std::uint64_t> size() = 0;
};

// Writes continue at the position where the last one ended, or where the last seek went.
class OutputBacking {
public:
    virtual ~OutputBacking() = default;
    // Writes the front of `bytes`, at least one byte unless it fails, and returns how many: like the
    // system's own write, it may take fewer than it was given.
    virtual ArchiveResult<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
    virtual ArchiveResult<void> seek(std::uint64_t position) = 0;
    virtual std::uint64_t position() = 0;
    // Hands everything written so far to the operating system.
    virtual ArchiveResult<void> flush() = 0;
    // Flushes and closes; the file's last write errors surface here.
    virtual ArchiveResult<void> close() = 0;
};

// Opens the files that the writers write: those on disk, unless a caller passes its own.
class OutputFiles {
public:
    virtual ~OutputFiles() = default;
    // Creates the file, truncating an existing one.
    virtual ArchiveResult<std::unique_ptr<OutputBacking>> create(const std::filesystem::path& path) = 0;
    // Opens an existing file for writing without truncating it.
    virtual ArchiveResult<std::unique_ptr<OutputBacking>> open_existing(
        const std::filesystem::path& path) = 0;
};

// The files on disk, written through the standard library's buffered streams.
OutputFiles& disk_files();

// A file on disk, opened for reading.
ArchiveResult<std::unique_ptr<InputBacking>> open_disk_file(const std::filesystem::path& path);

}  // namespace archive
