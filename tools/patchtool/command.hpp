#pragma once

// What every subcommand of patchtool shares: how it is added to the command line and how it runs.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "src/common/archive_error.hpp"
#include "src/common/error.hpp"
#include "src/common/utf8_path.hpp"

namespace halvern::patchtool {

// Runs the chosen subcommand, writing its normal output to `out`; returns the exit status, or the error
// to report.
using CommandRun = std::function<common::Result<int>(std::ostream& out)>;

// Adds one subcommand to the application; when the command line chooses it, `chosen` is set to its run.
using CommandAdder = void (*)(CLI::App& app, CommandRun& chosen);

// Archive errors reach the tool's messages as they reach the launcher's.
using common::archive_error;

// A path argument. The arguments arrive as UTF-8 (the Windows build converts its wide command line), and
// CLI11 would build the path through the narrow constructor, which reads the ANSI code page on Windows.
inline CLI::Option* add_path_option(CLI::App& command, std::string name, std::filesystem::path& path,
                                    std::string description) {
    return command.add_option_function<std::string>(
        std::move(name), [&path](const std::string& text) { path = common::path_from_utf8(text); },
        std::move(description));
}

}  // namespace halvern::patchtool
