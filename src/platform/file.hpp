#pragma once

// Plain file access with the system's own error texts, unbuffered, and with a real sync to storage.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "src/common/error.hpp"
#include "src/platform/owned_handle.hpp"

namespace halvern::platform {

// The whole content of a file, opened read-only.
common::Result<std::string> read_file(const std::filesystem::path& path);
// The content of a file, handed to `take` piece by piece in order, so that no more than a piece is held.
common::Status read_file_pieces(const std::filesystem::path& path,
                                const std::function<void(std::string_view piece)>& take);
// The `count` bytes of a file from offset `first` on, handed over in the same way; fails when the file
// ends before them.
common::Status read_file_range(const std::filesystem::path& path, std::uint64_t first, std::uint64_t count,
                               const std::function<void(std::string_view piece)>& take);

// A file open for writing; closed when this object goes.
class WritableFile {
public:
    // Creates the file, or truncates it if it exists.
    static common::Result<WritableFile> create(const std::filesystem::path& path);
    // Opens a file that exists, keeping its content, to write after its end.
    static common::Result<WritableFile> open_at_end(const std::filesystem::path& path);
    // Creates a file that must not exist yet, readable and writable by its owner only, for secrets
    // (Windows: owned by the current user, whose access is the only entry of its access list, inheriting
    // nothing from the folder).
    static common::Result<WritableFile> create_private(const std::filesystem::path& path);
    // Creates a new file at a path others can guess: whatever has that name (a file, or a link planted
    // there) is removed first, and a link is never followed. Only its owner may read, write or run it.
    static common::Result<WritableFile> create_replacing(const std::filesystem::path& path);

    WritableFile(WritableFile&&) noexcept = default;
    WritableFile& operator=(WritableFile&&) noexcept = default;

    // Writes all of `bytes` after what was written before, with no buffering in this process.
    common::Status write(std::string_view bytes);
    // Makes the written bytes durable on stable storage.
    common::Status sync();

private:
    explicit WritableFile(NativeHandle handle) : handle_(handle) {}
    OwnedHandle<> handle_;
};

// How a file is about to be changed: its bytes rewritten where it is, or the file renamed or replaced.
enum class FileChange { Rewrite, Rename };

// Fails with "'<file name>' is in use by another program (is the game running?)" when another program
// holds the file open in a way that refuses `change` (Windows: the open for it ends in a sharing or lock
// violation), so that a patch is refused before it changes anything rather than failing half-way with the
// system's bare text. Every other outcome passes, a missing file included: the change itself then meets
// the system's own error. Linux lets every change through an open file: there it always passes.
common::Status check_not_in_use(const std::filesystem::path& path, FileChange change);

// A file kept open for reading so that it stays as it is while this object lives: on Windows no one may
// write to it, rename it or delete it meanwhile, and the open fails while someone has it open for writing.
// Linux has no such lock: there the file is only kept open.
class UnchangingFile {
public:
    static common::Result<UnchangingFile> open(const std::filesystem::path& path);

    UnchangingFile(UnchangingFile&&) noexcept = default;
    UnchangingFile& operator=(UnchangingFile&&) noexcept = default;

private:
    explicit UnchangingFile(NativeHandle handle) : handle_(handle) {}
    OwnedHandle<> handle_;
};

}  // namespace halvern::platform
