#include <sys/statvfs.h>

#include <cerrno>
#include <system_error>

#include "src/platform/disk_space.hpp"

namespace halvern::platform {

common::Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder) {
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0) {
        return common::fail(common::system_error(std::error_code(errno, std::system_category())));
    }
    // f_bavail leaves out the blocks reserved for the superuser.
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

}  // namespace halvern::platform
