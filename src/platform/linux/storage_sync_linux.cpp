#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/storage_sync.hpp"

namespace halvern::platform {
namespace {

// fsync works on the file or folder itself, whichever descriptor wrote its data.
std::error_code sync_path(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {errno, std::generic_category()};
    std::error_code result;
    if (::fsync(descriptor) != 0) result = {errno, std::generic_category()};
    ::close(descriptor);
    return result;
}

}  // namespace

std::error_code sync_file(const std::filesystem::path& file) { return sync_path(file); }

// An entry belongs to its folder, whose own data is made durable.
std::error_code sync_entry(const std::filesystem::path& entry) {
    return sync_path(entry.has_parent_path() ? entry.parent_path() : std::filesystem::path("."));
}

void forget_cached_pages(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    ::close(descriptor);
}

std::error_code replace_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code code;
    std::filesystem::rename(from, to, code);
    if (code) return code;
    return sync_entry(to);
}

}  // namespace halvern::platform
