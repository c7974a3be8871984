#pragma once

// Where the launcher's own files are. Resolved once at start-up and handed to the worker and the front
// ends, so nothing reads the working directory back or derives the patcher name again later.

#include <filesystem>
#include <string>

#include "src/common/error.hpp"

namespace halvern::config {

struct LauncherPaths {
    // The executable's file stem without a trailing "_windows7"; the file names below derive from it.
    std::string patcher_name;
    // Absolute: the patches' target, and the folder of the configuration and cache files.
    std::filesystem::path game_folder;
    // "<game folder>/<patcher name>.yml"
    std::filesystem::path configuration_file;
    // "<game folder>/<patcher name>.dat"
    std::filesystem::path cache_file;
    // "<game folder>/<patcher name>.downloads": the patch files of the update under way, kept across
    // failures, cancellations and restarts so that a later update takes them up where they stopped.
    std::filesystem::path download_folder;
    // "<the user's runtime folder>/<patcher name>.lock", or why that folder cannot be had: that failure is
    // an update's to report, not the start-up's.
    common::Result<std::filesystem::path> lock_file;
    // The running executable, as the system named it at start-up (a patch may move it aside later); empty
    // where unknown.
    std::filesystem::path executable_file;
};

// The paths of a launcher named `patcher_name` patching `game_folder` (an absolute path), with its lock in
// `lock_directory`.
LauncherPaths launcher_paths(std::string patcher_name, const std::filesystem::path& game_folder,
                             const common::Result<std::filesystem::path>& lock_directory);

// The running launcher's paths: the patcher name from its executable, the lock in the user's runtime
// folder (`platform::user_runtime_directory`).
// Errors: those of the executable's path and of the patcher name.
common::Result<LauncherPaths> resolve_launcher_paths(const std::filesystem::path& game_folder);

}  // namespace halvern::config
