#pragma once

#include <string>

#include "src/common/error.hpp"

namespace halvern::main {

// The fatal error box's text when the configuration cannot be loaded. It names the file the launcher
// looked for, derived from its patcher name (the shipped name when that is unknown).
std::string configuration_failure_message(const common::Result<std::string>& patcher_name,
                                          const common::Error& error);

// The launcher's main: from the process start to the end of its work. A start-up failure is
// returned; `exit_status` is set when the work ends otherwise (the parser's own exits included).
common::Status launcher_main(int argc, const char* const* argv, int& exit_status);

// The process wrapper: runs `launcher_main` and turns its result into the exit status, writing
// "Error: " and the report of a failure to standard error.
int run_process(int argc, const char* const* argv);

}  // namespace halvern::main
