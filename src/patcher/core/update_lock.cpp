#include "src/patcher/core/update_lock.hpp"

namespace halvern::patcher {

common::Result<UpdateLock> take_update_lock(const std::filesystem::path& lock_file) {
    auto file = TRY(platform::ExclusiveFileLock::acquire(lock_file));
    return UpdateLock(std::move(file));
}

void release_update_lock(UpdateLock& lock) { lock.file_.unlock(); }

}  // namespace halvern::patcher
