#pragma once

// The update lock: an exclusive lock on <temporary directory>/<patcher name>.lock
// (`config::LauncherPaths::lock_file`) that keeps two launchers of the same name from patching at the same
// time. Only its lock matters; the file stays on disk.

#include <filesystem>

#include "src/common/error.hpp"
#include "src/platform/file_lock.hpp"

namespace halvern::patcher {

// The open lock file with the lock held on it. Going out of scope closes the file, which releases the lock.
class UpdateLock {
public:
    explicit UpdateLock(platform::ExclusiveFileLock file) : file_(std::move(file)) {}

private:
    friend void release_update_lock(UpdateLock& lock);
    platform::ExclusiveFileLock file_;
};

// Never waits. Errors: the lock file's I/O error, "the file is already locked" while another handle holds
// it (in this process or another), "I/O error: {}" for other lock failures.
common::Result<UpdateLock> take_update_lock(const std::filesystem::path& lock_file);

// Unlocks; the file stays open until the lock object goes. An unlock failure is of no consequence.
void release_update_lock(UpdateLock& lock);

}  // namespace halvern::patcher
