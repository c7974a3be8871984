#pragma once

// The desktop services of the window shell that need no window of the launcher's own: the open-file
// dialog, opening an address, and starting a program.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/window_shell.hpp"

namespace halvern::platform::linux_gtk {

// GTK's open-file dialog, modal, without owner window.
std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                 const std::vector<FileFilter>& filters);

// The desktop's handler of the address; failures are ignored.
void open_url(const std::string& url);

// Starts the program detached (a Windows program through wine), with the parameter text split into
// arguments; when it cannot be started, says so in a dialog that does not hold up the event loop.
StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters);

// The dialog that tells the player `program` could not be started, and why; it does not hold up the
// event loop.
void show_start_failure(const std::string& program, const std::string& reason);

}  // namespace halvern::platform::linux_gtk
