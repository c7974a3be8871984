/*
 * Builds the update lock's path from the configured patcher name and the temporary directory, then
 * takes an exclusive lock on that file. The held lock is returned wrapped in an UpdateLock, which
 * release_update_lock can unlock early.
 */
#include "src/patcher/core/update_lock.hpp"

#include "src/config/patcher_name.hpp"
#include "src/platform/temporary_directory.hpp"

namespace halvern::patcher {

std::filesystem::path update_lock_path(const std::filesystem::path& temp_directory,
                                       std::string_view patcher_name) {
    return temp_directory / config::derived_file_name(patcher_name, "lock");
}

common::Result<UpdateLock> take_update_lock() {
    // Each TRY returns the first error, so no lock is tried when the name or the directory cannot
    // be found.
    auto name = TRY(config::patcher_name());
    auto temp_directory = TRY(platform::temp_directory());
    auto file = TRY(platform::ExclusiveFileLock::acquire(update_lock_path(temp_directory, name)));
    return UpdateLock(std::move(file));
}

// This only unlocks; the handle inside `lock` still closes when the UpdateLock is destroyed.
void release_update_lock(UpdateLock& lock) { lock.file_.unlock(); }

}  // namespace halvern::patcher
