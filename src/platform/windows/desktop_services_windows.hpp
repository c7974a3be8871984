#pragma once

// The desktop services of the window shell on Win32: the open-file dialog and starting files through
// the Windows shell.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/window_shell.hpp"

namespace halvern::platform::windows {

// GetOpenFileNameW, modal and without owner, with the filters in order and a 4096-unit name buffer.
std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                 const std::vector<FileFilter>& filters);
// The shell's "open" verb on the address.
void open_url(const std::string& url);
// The shell's "runas" verb on the file, of class "exefile", shown normally; the shell reports its own
// failures.
StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters);

}  // namespace halvern::platform::windows
