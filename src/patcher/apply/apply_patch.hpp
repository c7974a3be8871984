#pragma once

// Applies one THOR patch to the game folder: merged into a GRF archive (in place, or rebuilt through a
// ".grf.bak" backup), or written as loose files. The entry "data.integrity" is never applied.
//
// The player's archive is never left broken: an in-place update is atomic with respect to a crash, a
// rebuild that fails puts the backup back, and a backup left by an interrupted rebuild is resolved before
// a rebuild touches the archive (an in-place update never touches a ".grf.bak" file). Everything a patch
// wrote is durable when `apply_patch` succeeds, so a caller may record the patch as applied.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "archive/file_backing.hpp"
#include "archive/thor/thor_archive.hpp"
#include "src/common/error.hpp"
#include "src/patcher/apply/running_launcher.hpp"
#include "src/platform/disk_space.hpp"
#include "src/platform/storage_sync.hpp"

namespace halvern::patcher {

// How applying writes its files and makes its work durable: the written bytes of a file, and the entry of
// a file or folder in its folder after it was created, renamed or removed. The platform's calls and the
// files on disk, unless a test watches them or puts faults in between.
struct Durability {
    std::function<std::error_code(const std::filesystem::path&)> sync_file = platform::sync_file;
    std::function<std::error_code(const std::filesystem::path&)> sync_entry = platform::sync_entry;
    archive::OutputFiles* files = &archive::disk_files();
};

// The bytes this user may still write on the disk that holds a folder: the platform's answer, unless a test
// gives its own.
using FreeSpace = std::function<common::Result<std::uint64_t>(const std::filesystem::path& folder)>;

// How a patch that merges into an archive is applied; the defaults are those of the shipped configuration.
struct ApplyOptions {
    // Update the archive in place rather than rebuilding it through a backup.
    bool in_place = true;
    // Create a missing archive rather than fail.
    bool create_grf = true;
    // The archive, relative to the game folder, of a patch that names none.
    std::string default_grf_name = "data.grf";
    // The running launcher, whose file a loose file may replace; none when it is not known.
    RunningLauncher* launcher = nullptr;
};

// Before anything is written, a patch that would not fit on the disk, with room to spare, is refused with
// "Not enough free space on the disk of '<folder>': <needed> needed, <free> free", and one that could make
// a version 0x200 archive pass 4 GiB with "'<archive path>' would grow past 4 GiB, the limit of GRF version
// 0x200".
common::Status apply_patch(const std::filesystem::path& game_folder, const std::filesystem::path& patch_path,
                           const ApplyOptions& options, const Durability& durability = {},
                           const FreeSpace& free_space = platform::free_disk_space);

common::Status merge_into_grf(const std::filesystem::path& grf_path, archive::thor::ThorArchive& patch,
                              bool in_place, bool create_grf, const Durability& durability = {},
                              const FreeSpace& free_space = platform::free_disk_space);

// A GRF archive's file size before and after it was written anew.
struct RewrittenSizes {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

// Writes a GRF archive anew as a rebuild does, through its backup and with the same promises, leaving out
// the holes that updates in place left: every entry keeps its stored bytes and its record (flags, lengths,
// name), only its place changes. The archive takes `version` (archive::grf::kVersion200 or kVersion300)
// when given, else keeps its own. Refused before the archive is touched when the result could pass 4 GiB
// in version 0x200 ("'<path>' would grow past 4 GiB, the limit of GRF version 0x200"), or when the disk
// lacks room for the new archive beside the old one.
common::Result<RewrittenSizes> rewrite_grf(const std::filesystem::path& grf_path,
                                           std::optional<std::uint32_t> version,
                                           const Durability& durability = {},
                                           const FreeSpace& free_space = platform::free_disk_space);

// The backup of a rebuild: the archive's path with the extension "grf.bak".
std::filesystem::path backup_path_of(const std::filesystem::path& grf_path);

}  // namespace halvern::patcher
