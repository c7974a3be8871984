#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "src/platform/file_lock.hpp"
#include "src/platform/linux/descriptor_linux.hpp"

namespace halvern::platform {
namespace {

// Open-file-description locks belong to the open file, not to the process, so a second open in this
// process conflicts as well. The locked byte is the highest offset a file can have.
int set_last_byte_lock(int descriptor, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = std::numeric_limits<off_t>::max();
    lock.l_len = 1;
    return ::fcntl(descriptor, F_OFD_SETLK, &lock);
}

std::string error_text(int code) { return std::error_code(code, std::system_category()).message(); }

}  // namespace

common::Result<ExclusiveFileLock> ExclusiveFileLock::acquire(const std::filesystem::path& path) {
    // A link at the lock's place is refused rather than followed, and an existing file is not truncated:
    // only its lock matters.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return common::fail(error_text(errno));
    ExclusiveFileLock file(descriptor);
    if (set_last_byte_lock(descriptor, F_WRLCK) == 0) return file;
    int code = errno;
    if (code == EAGAIN || code == EACCES) return common::fail("the file is already locked");
    return common::fail(fmt::format("I/O error: {}", error_text(code)));
}

void ExclusiveFileLock::unlock() {
    if (handle_) set_last_byte_lock(descriptor_of(handle_), F_UNLCK);
}

}  // namespace halvern::platform
