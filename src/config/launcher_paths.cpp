#include "src/config/launcher_paths.hpp"

#include "src/config/patcher_name.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/temporary_directory.hpp"

namespace halvern::config {

LauncherPaths launcher_paths(std::string patcher_name, const std::filesystem::path& game_folder,
                             const common::Result<std::filesystem::path>& lock_directory) {
    auto lock_file = lock_directory.map([&](const std::filesystem::path& folder) {
        return folder / derived_file_name(patcher_name, "lock");
    });
    return {.patcher_name = patcher_name,
            .game_folder = game_folder,
            .configuration_file = game_folder / derived_file_name(patcher_name, "yml"),
            .cache_file = game_folder / derived_file_name(patcher_name, "dat"),
            .download_folder = game_folder / derived_file_name(patcher_name, "downloads"),
            .lock_file = std::move(lock_file)};
}

common::Result<LauncherPaths> resolve_launcher_paths(const std::filesystem::path& game_folder) {
    return platform::executable_path().and_then(patcher_name_of).map([&](std::string name) {
        return launcher_paths(std::move(name), game_folder, platform::user_runtime_directory());
    });
}

}  // namespace halvern::config
