#pragma once

// The one seam between the launcher and its operating system. Everything outside src/platform/ is
// portable; the implementation for each system lives in a folder of its own (linux/, windows/).

#include <filesystem>
#include <string>

#include "src/common/error.hpp"
#include "src/common/product.hpp"

namespace halvern::platform {

// The folder name of the launcher's own per-user data and caches.
inline constexpr const char* kProductFolder = product::kName;

// Full path of the running executable.
common::Result<std::filesystem::path> executable_path();

// A modal error box with the product's name as its fixed caption and the text "Error: " + message.
// Returns when the user closes it; shows nothing where no display is available.
void show_fatal_error(const std::string& message);

// The launcher's own folder among this user's data, named after the product: Linux `$XDG_DATA_HOME`
// (by default ~/.local/share), Windows `%LOCALAPPDATA%` (the temporary folder where it is not set). It may
// not exist yet.
std::filesystem::path user_data_folder();

// The folder where the web view keeps this user's data (cookies, storage), inside `user_data_folder`.
std::filesystem::path web_view_data_folder();

}  // namespace halvern::platform
