#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/storage_sync.hpp"

namespace halvern::platform {

std::error_code sync_to_storage(const std::filesystem::path& path) {
    // fsync works on the file itself, whichever descriptor wrote its data.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {errno, std::generic_category()};
    std::error_code result;
    if (::fsync(descriptor) != 0) result = {errno, std::generic_category()};
    ::close(descriptor);
    return result;
}

std::error_code replace_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code code;
    std::filesystem::rename(from, to, code);
    if (code) return code;
    // The new name is durable once the folder's entries are.
    return sync_to_storage(to.has_parent_path() ? to.parent_path() : std::filesystem::path("."));
}

}  // namespace halvern::platform
