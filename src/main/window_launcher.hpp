#pragma once

// The launcher with its window, from the loaded configuration to the end of the event loop.

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/config/launcher_paths.hpp"

namespace halvern::main {

// After the web view runtime has been made sure of: event loop, main window, patcher worker, then the
// loop until the page, the window, a started game or an update that replaced the launcher's executable
// ends it; the worker and the window are gone when this returns. Whether the executable was replaced, so
// that the new one is to take over. A failure before the loop runs is shown in the fatal error box and
// returned.
common::Result<bool> run_window_launcher(const config::PatcherConfiguration& configuration,
                                         const config::LauncherPaths& paths);

}  // namespace halvern::main
