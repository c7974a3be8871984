#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "src/common/utf8_path.hpp"
#include "src/platform/environment.hpp"
#include "src/platform/temporary_directory.hpp"

namespace halvern::platform {
namespace {

common::Error errno_error(int code) {
    return common::system_error(std::error_code(code, std::system_category()));
}

// Why the folder at `path` could serve another user as well, or nothing when it is this user's alone. It is
// looked at without following a link, so a link to somewhere else is not taken for the folder.
std::optional<std::string> not_private_reason(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno_error(errno).message();
    if (!S_ISDIR(status.st_mode)) return "it is not a folder";
    if (status.st_uid != ::geteuid()) return fmt::format("it belongs to user {}", status.st_uid);
    if ((status.st_mode & 077) != 0)
        return fmt::format("others may use it (mode {:o})", status.st_mode & 0777);
    return std::nullopt;
}

common::Result<std::filesystem::path> private_folder_in(const std::filesystem::path& parent) {
    const auto folder = parent / fmt::format("halvern-launcher-{}", ::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return common::fail(errno_error(errno).context(
            fmt::format("Cannot create the folder '{}'", common::utf8_of(folder))));
    if (auto reason = not_private_reason(folder))
        return common::fail(common::Error(*reason).context(
            fmt::format("The folder '{}' is not private to this user", common::utf8_of(folder))));
    return folder;
}

}  // namespace

common::Result<std::filesystem::path> temp_directory() {
    std::error_code code;
    auto path = std::filesystem::temp_directory_path(code);
    if (code) return common::fail(common::system_error(code));
    return path;
}

common::Result<std::filesystem::path> user_runtime_directory() {
    // The session's own folder, made by the system for this user alone.
    if (auto runtime = environment_variable("XDG_RUNTIME_DIR")) {
        auto folder = common::path_from_utf8(*runtime);
        if (folder.is_absolute()) return folder;
    }
    return temp_directory().and_then(private_folder_in);
}

}  // namespace halvern::platform
