#pragma once

// The front end without a window: runs one update, or applies one patch file, on the patcher worker and
// prints every event as a readable line, the download's progress as one line redrawn in place when standard
// output is a terminal. Ctrl-C cancels a running update; a second one quits.

#include <filesystem>
#include <string>
#include <variant>

#include "src/config/configuration.hpp"
#include "src/config/launcher_paths.hpp"
#include "src/events/ui_event.hpp"

namespace halvern::ui {

struct RunUpdate {};
struct ApplyPatchFile {
    std::filesystem::path path;
};
using ConsoleJob = std::variant<RunUpdate, ApplyPatchFile>;

struct ConsoleOutcome {
    // 0 after Ready or PatchApplied, 1 after an error.
    int exit_status = 1;
    // The update replaced the launcher's executable, which is to carry on in this one's place.
    bool launcher_replaced = false;
};

ConsoleOutcome run_console_front_end(const config::PatcherConfiguration& configuration,
                                     const config::LauncherPaths& paths, const ConsoleJob& job);

// One line for an event a person reads; empty for events that show nothing. An error is "Error: " and its
// full rendering.
std::string describe_event(const events::UiEvent& event);

// A byte rate in human units: "512 B/s", "1.5 KiB/s", "12.0 MiB/s".
std::string human_speed(std::uint64_t bytes_per_second);

}  // namespace halvern::ui
