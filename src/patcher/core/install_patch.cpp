#include "src/patcher/core/install_patch.hpp"

#include "src/patcher/apply/apply_patch.hpp"
#include "src/patcher/cache/patcher_cache.hpp"

namespace halvern::patcher {

common::Status install_patch(const std::filesystem::path& game_folder, const DownloadedPatch& patch,
                             const std::filesystem::path& cache_path,
                             const config::PatcherConfiguration& configuration) {
    TRY(apply_patch(game_folder, patch.path, configuration));
    // A cache that cannot be written only makes the next update apply the list again.
    [[maybe_unused]] const auto cached = write_cache(cache_path, patch.index);
    return {};
}

}  // namespace halvern::patcher
