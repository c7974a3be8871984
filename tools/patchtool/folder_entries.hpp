#pragma once

// The regular files under a folder, named as archive entries are.

#include <filesystem>
#include <string>
#include <vector>

#include "src/common/error.hpp"

namespace patchtool {

struct FolderEntry {
    std::string name;  // relative path, UTF-8, backslash separators
    std::filesystem::path path;
};

// Sorted by name.
halvern::common::Result<std::vector<FolderEntry>> folder_entries(const std::filesystem::path& folder);

}  // namespace patchtool
