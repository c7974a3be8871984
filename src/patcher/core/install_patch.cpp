/*
 * Maps configuration fields into ApplyOptions and runs one install step: apply, log with the
 * elapsed time, then write the cache.
 */
#include "src/patcher/core/install_patch.hpp"

#include "src/common/ignore.hpp"
#include "src/patcher/cache/patcher_cache.hpp"
#include "src/patcher/core/update_log.hpp"

namespace halvern::patcher {

ApplyOptions apply_options_of(const config::PatcherConfiguration& configuration, RunningLauncher* launcher) {
    return {configuration.patching.in_place, configuration.patching.create_grf,
            configuration.client.default_grf_name, launcher};
}

common::Status install_patch(const std::filesystem::path& game_folder, const DownloadedPatch& patch,
                             const std::filesystem::path& cache_path, const ApplyOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    // A failed apply returns before the cache is touched, so the cache never records this patch.
    TRY(apply_patch(game_folder, patch.path, options));
    log_patch_applied(patch, std::chrono::steady_clock::now() - started);
    // A cache that cannot be written only makes the next update apply the list again.
    const auto recorded = write_cache(cache_path, patch.index);
    // The restart is held only when the cache write failed after the launcher's file was replaced;
    // otherwise the failure is dropped.
    if (!recorded && options.launcher && options.launcher->replaced()) options.launcher->hold_restart();
    common::ignore(recorded, "the next update applies the list again");
    return {};
}

}  // namespace halvern::patcher
