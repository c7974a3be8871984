#pragma once

// The start of the launcher's log: where the file is, what is running, and from where.

#include <memory>

#include "src/common/log_file.hpp"
#include "src/config/launcher_paths.hpp"

namespace halvern::main {

// "<patcher name>.log" in the game folder, else in the user's data folder; without either the launcher
// runs on without a file (the console is told why). Then the records of this start: the version, the
// paths and which configuration is read.
std::unique_ptr<common::LogFile> start_log_file(const config::LauncherPaths& paths);

}  // namespace halvern::main
