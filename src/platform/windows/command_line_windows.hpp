#pragma once

// The command line of a program started by the launcher.

#include <filesystem>
#include <string>
#include <vector>

namespace halvern::platform::windows {

// The command line that the C runtime's parser splits back into `program` and `arguments` (UTF-8).
std::wstring command_line_of(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace halvern::platform::windows
