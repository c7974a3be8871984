#pragma once

// An exclusive lock that belongs to one open file: a second open of the same file, in this process or
// another, cannot take it until the first is unlocked or closed.

#include <filesystem>

#include "src/common/error.hpp"
#include "src/platform/owned_handle.hpp"

namespace halvern::platform {

class ExclusiveFileLock {
public:
    // Opens the file (creating it when missing, never truncating it) and locks its last possible byte
    // without waiting. On Linux a symbolic link at `path` is not followed: the open fails.
    // Errors: the open's I/O error; "the file is already locked"; "I/O error: {}" for other lock failures.
    static common::Result<ExclusiveFileLock> acquire(const std::filesystem::path& path);

    ExclusiveFileLock(ExclusiveFileLock&&) noexcept = default;
    ExclusiveFileLock& operator=(ExclusiveFileLock&&) noexcept = default;

    // Unlocks the byte, keeping the file open. A failure is of no consequence: closing releases it anyway.
    void unlock();

private:
    explicit ExclusiveFileLock(NativeHandle handle) : handle_(handle) {}
    OwnedHandle<> handle_;  // closed when the lock goes, which releases a lock still held
};

}  // namespace halvern::platform
