/*
 * Builds the launcher's file paths from a patcher name and a game folder. Each file name is the
 * patcher name with a type extension: the name "Halvern" and the game folder "C:/G" give
 * "C:/G/Halvern.yml", "C:/G/Halvern.dat", "C:/G/Halvern.downloads" and "Halvern.lock" in the lock
 * directory. resolve_launcher_paths supplies these inputs from the running executable.
 */
#include "src/config/launcher_paths.hpp"

#include "src/config/patcher_name.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/temporary_directory.hpp"

namespace halvern::config {

LauncherPaths launcher_paths(std::string patcher_name, const std::filesystem::path& game_folder,
                             const common::Result<std::filesystem::path>& lock_directory) {
    // The lambda runs only when a lock directory was found. Otherwise the directory's failure is
    // carried into lock_file, and this call still succeeds.
    auto lock_file = lock_directory.map([&](const std::filesystem::path& folder) {
        return folder / derived_file_name(patcher_name, "lock");
    });
    // executable_file is left empty here; only resolve_launcher_paths fills it in.
    return {.patcher_name = patcher_name,
            .game_folder = game_folder,
            .configuration_file = game_folder / derived_file_name(patcher_name, "yml"),
            .cache_file = game_folder / derived_file_name(patcher_name, "dat"),
            .download_folder = game_folder / derived_file_name(patcher_name, "downloads"),
            .lock_file = std::move(lock_file),
            .executable_file = {}};
}

common::Result<LauncherPaths> resolve_launcher_paths(const std::filesystem::path& game_folder) {
    const auto executable = TRY(platform::executable_path());
    // The runtime-directory result is passed on whole, so a failure there does not stop start-up.
    auto paths =
        launcher_paths(TRY(patcher_name_of(executable)), game_folder, platform::user_runtime_directory());
    paths.executable_file = executable;
    return paths;
}

}  // namespace halvern::config
