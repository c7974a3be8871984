#include <stdlib.h>

#include <cerrno>
#include <string>

#include "src/platform/temporary_directory.hpp"

namespace halvern::platform {

common::Result<std::filesystem::path> temp_directory() {
    std::error_code code;
    auto path = std::filesystem::temp_directory_path(code);
    if (code) return common::fail(common::system_error(code));
    return path;
}

common::Result<std::filesystem::path> create_temporary_directory(const std::filesystem::path& parent) {
    // mkdtemp replaces the six X with random letters and digits and creates the directory atomically.
    std::string pattern = (parent / ".tmpXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return common::fail(common::system_error(std::error_code(errno, std::system_category())));
    }
    return std::filesystem::path(pattern);
}

}  // namespace halvern::platform
