#pragma once

// The regular files under a folder, named as archive entries are.

#include <filesystem>
#include <string>
#include <vector>

#include "src/common/error.hpp"
#include "tools/patchtool/name_code_page.hpp"

namespace halvern::patchtool {

struct FolderEntry {
    std::string name;  // relative path with backslash separators, as the archive library holds names
    std::filesystem::path path;
};

// Sorted by name. The names are written in `names`' code page; a name it cannot write is an error.
common::Result<std::vector<FolderEntry>> folder_entries(const std::filesystem::path& folder,
                                                        const NameCodePage& names);

}  // namespace halvern::patchtool
