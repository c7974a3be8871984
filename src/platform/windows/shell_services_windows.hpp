#pragma once

// The desktop services of the window shell that need no window of the launcher's own: the open-file
// dialog, opening an address, and starting a program through the shell.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/window_shell.hpp"

namespace halvern::platform::windows {

// GetOpenFileNameW, modal, without owner window.
std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                 const std::vector<FileFilter>& filters);

// ShellExecuteExW with the verb "open"; failures are ignored.
void open_url(const std::string& url);

// ShellExecuteExW with the verb "runas" on the "exefile" class, shown normally; the shell shows its own
// message when the file cannot be started.
StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters);

}  // namespace halvern::platform::windows
