/*
 * Opens the launcher's log file and writes the first records of a run into it. start_log_file
 * tries the game folder, then the user's data folder, under a file name derived from the patcher
 * name. If neither opens, the failure goes to common::ignore and nullptr is returned. Otherwise
 * log_start_up records the version, executable, folders, configuration source, cache file and
 * update lock through common::log_to_file.
 */
#include "src/main/start_up_log.hpp"

#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include "src/common/ignore.hpp"
#include "src/common/product.hpp"
#include "src/common/utf8_path.hpp"
#include "src/config/load_configuration.hpp"
#include "src/config/patcher_name.hpp"
#include "src/platform/platform.hpp"

namespace halvern::main {

namespace {

using common::log_to_file;
using common::LogLevel;
using common::utf8_of;

void log_start_up(const config::LauncherPaths& paths, const std::filesystem::path& log_file) {
    log_to_file(LogLevel::Info, fmt::format("{} {} started", product::kName, product::kVersion));
    // When the executable path is unavailable, its record is left out.
    if (const auto executable = platform::executable_path())
        log_to_file(LogLevel::Info, fmt::format("Executable: {}", utf8_of(*executable)));
    log_to_file(LogLevel::Info, fmt::format("Game folder: {}", utf8_of(paths.game_folder)));
    log_to_file(LogLevel::Info, fmt::format("Log file: {}", utf8_of(log_file)));
    // Either branch names the configuration path, so a missing file shows where it was looked for.
    if (config::configuration_file_exists(paths.configuration_file)) {
        log_to_file(LogLevel::Info, fmt::format("Configuration: {}", utf8_of(paths.configuration_file)));
    } else {
        log_to_file(LogLevel::Info, fmt::format("Configuration: the embedded default ({} not found)",
                                                utf8_of(paths.configuration_file)));
    }
    log_to_file(LogLevel::Info, fmt::format("Cache file: {}", utf8_of(paths.cache_file)));
    if (paths.lock_file) {
        log_to_file(LogLevel::Info, fmt::format("Update lock: {}", utf8_of(*paths.lock_file)));
    } else {
        // A missing update lock is logged at Warning with the full error, because updates cannot
        // run without it.
        log_to_file(LogLevel::Warning,
                    fmt::format("Update lock: none, updates cannot run: {}", paths.lock_file.error().full()));
    }
}

}  // namespace

std::unique_ptr<common::LogFile> start_log_file(const config::LauncherPaths& paths) {
    auto log = common::open_log_file({paths.game_folder, platform::user_data_folder()},
                                     config::derived_file_name(paths.patcher_name, "log"));
    if (!log) {
        common::ignore(log, "the launcher runs without a log file");
        return nullptr;
    }
    // The path is taken from the opened log, so the record names the folder actually chosen.
    log_start_up(paths, (*log)->path());
    // Ownership of the open log passes to the caller.
    return std::move(*log);
}

}  // namespace halvern::main
