#pragma once

#include <filesystem>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::patcher {

// The path inside the game folder that an archive name stands for: its pieces are split at each
// backslash (and slash, which the game's system treats alike). A name that could write anywhere else,
// or something else, is refused, so that a patch from the network can never write outside the game
// folder and does the same on every player's system: a name that is empty, absolute, carries a drive
// prefix or climbs out with ".." pieces, and a piece that Windows reads as other than a plain file name:
// a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with the digits ¹ ² ³, CONIN$,
// CONOUT$; in any letter case, with any extension), a piece ending in a dot or a space (both dropped
// there), a ':' (a drive, or a stream of another file) or a control character.
common::Result<std::filesystem::path> path_inside_game_folder(const std::filesystem::path& game_folder,
                                                              std::string_view name);

}  // namespace halvern::patcher
