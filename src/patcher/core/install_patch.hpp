#pragma once

// One step of an update: a downloaded patch applied to the game folder and then recorded in the cache.

#include <filesystem>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "src/patcher/core/patch_download.hpp"

namespace halvern::patcher {

// The application options that a configuration sets, with the running launcher whose file a patch may
// replace (none: no such patch is told apart).
ApplyOptions apply_options_of(const config::PatcherConfiguration& configuration,
                              RunningLauncher* launcher = nullptr);

// Applies `patch` to the game folder, then records its index in the cache at `cache_path`. The patch's
// writes are durable before the cache is replaced, so the cache never claims a patch whose files a crash
// or power cut could still take back. A cache that cannot be written is ignored, but once the launcher's
// file was replaced it holds the launcher's restart back.
common::Status install_patch(const std::filesystem::path& game_folder, const DownloadedPatch& patch,
                             const std::filesystem::path& cache_path, const ApplyOptions& options);

}  // namespace halvern::patcher
