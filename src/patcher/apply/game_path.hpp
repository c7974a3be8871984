#pragma once

#include <filesystem>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::patcher {

// The path inside the game folder that an archive name stands for: its pieces are split at each
// backslash (and slash, which the game's system treats alike). A name that is empty, absolute, carries
// a drive prefix or climbs out with ".." pieces is refused, so that a patch from the network can never
// write outside the game folder.
common::Result<std::filesystem::path> path_inside_game_folder(const std::filesystem::path& game_folder,
                                                              std::string_view name);

}  // namespace halvern::patcher
