#pragma once

// The launcher's own base name, from which its configuration, cache and lock file names derive.

#include <filesystem>
#include <string>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::config {

// The patcher name of an executable path: its file stem without a trailing "_windows7" (any case).
common::Result<std::string> patcher_name_of(const std::filesystem::path& executable);

// A launcher file name: the patcher name taken as a path with its extension replaced by `file_type`
// ("yml", "dat", "lock").
std::filesystem::path derived_file_name(std::string_view patcher_name, std::string_view file_type);

}  // namespace halvern::config
