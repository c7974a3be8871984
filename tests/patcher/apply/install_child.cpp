// Installs one patch as an update does (applied, then recorded in the cache): the process that the crash
// tests kill part-way.
// Usage: install_child in-place|rebuild GAME_FOLDER PATCH CACHE INDEX

#include <iostream>
#include <string>

#include "src/patcher/core/install_patch.hpp"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    halvern::patcher::ApplyOptions options;
    options.in_place = std::string(argv[1]) == "in-place";
    const halvern::patcher::DownloadedPatch patch{"patch", static_cast<std::uint32_t>(std::stoul(argv[5])),
                                                  argv[3]};
    const auto installed = halvern::patcher::install_patch(argv[2], patch, argv[4], options);
    if (!installed) std::cerr << installed.error().full() << '\n';
    return installed ? 0 : 1;
}
