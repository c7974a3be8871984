#pragma once

// Applies one THOR patch to the game folder: merged into a GRF archive (in place, or rebuilt through a
// ".grf.bak" backup), or written as loose files. The entry "data.integrity" is never applied.
//
// The player's archive is never left broken: an in-place update is atomic with respect to a crash, a
// rebuild that fails puts the backup back, and a backup left by an interrupted rebuild is resolved before
// anything else touches the archive.

#include <filesystem>

#include "archive/thor/thor_archive.hpp"
#include "src/common/error.hpp"
#include "src/config/configuration.hpp"

namespace halvern::patcher {

common::Status apply_patch(const std::filesystem::path& game_folder, const std::filesystem::path& patch_path,
                           const config::PatcherConfiguration& configuration);

common::Status merge_into_grf(const std::filesystem::path& grf_path, archive::thor::ThorArchive& patch,
                              bool in_place, bool create_grf);

// The backup of a rebuild: the archive's path with the extension "grf.bak".
std::filesystem::path backup_path_of(const std::filesystem::path& grf_path);

}  // namespace halvern::patcher
