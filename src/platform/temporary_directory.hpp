#pragma once

// The user's temporary directory, and the user's own folder for files that must stay out of other users'
// reach.

#include <filesystem>

#include "src/common/error.hpp"

namespace halvern::platform {

// The user's temporary directory as the system reports it.
common::Result<std::filesystem::path> temp_directory();

// The folder for the user's small runtime files such as the update lock, where no other user can place or
// replace anything. Linux: `$XDG_RUNTIME_DIR` when set to an absolute path, else "halvern-launcher-<uid>"
// inside the temporary directory, created with mode 0700 and refused unless it is a real folder of this
// user's that nobody else may use ("The folder '{}' is not private to this user", with the reason).
// Windows: the user's temporary directory, which is already the user's own.
common::Result<std::filesystem::path> user_runtime_directory();

}  // namespace halvern::platform
