#pragma once

// What every subcommand of patchtool shares: how it is added to the command line and how it runs.

#include <functional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "src/common/archive_error.hpp"
#include "src/common/error.hpp"

namespace patchtool {

// Runs the chosen subcommand, writing its normal output to `out`; returns the exit status, or the error
// to report.
using CommandRun = std::function<halvern::common::Result<int>(std::ostream& out)>;

// Adds one subcommand to the application; when the command line chooses it, `chosen` is set to its run.
using CommandAdder = void (*)(CLI::App& app, CommandRun& chosen);

// Archive errors reach the tool's messages as they reach the launcher's.
using halvern::common::archive_error;

}  // namespace patchtool
