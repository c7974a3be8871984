#pragma once

// How a program and its Windows-style parameter text become a command on Linux.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/error.hpp"

namespace halvern::platform::linux_gtk {

// The parameter text split on runs of spaces, as the game's own command line splits it (no quoting).
std::vector<std::string> split_parameters(std::string_view parameters);

// The command line that starts `file`: the file itself, or, for a Windows program (a name ending in
// ".exe", any case), `wine` found on `search_path` followed by the file. Then the split parameters.
// Error: "wine is not installed" when a Windows program is to be started and no wine is found.
common::Result<std::vector<std::string>> program_command(const std::filesystem::path& file,
                                                         std::string_view parameters,
                                                         std::string_view search_path);

}  // namespace halvern::platform::linux_gtk
