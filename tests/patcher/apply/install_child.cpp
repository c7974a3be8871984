// Installs one patch as an update does (applied, then recorded in the cache): the process that the crash
// tests kill part-way.
// Usage: install_child in-place|rebuild GAME_FOLDER PATCH CACHE INDEX

#include <iostream>
#include <string>

#include "src/config/load_configuration.hpp"
#include "src/patcher/core/install_patch.hpp"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    auto configuration = halvern::config::parse_configuration(halvern::config::embedded_configuration_text());
    if (!configuration) return 2;
    configuration->patching.in_place = std::string(argv[1]) == "in-place";
    const halvern::patcher::DownloadedPatch patch{"patch", static_cast<std::uint32_t>(std::stoul(argv[5])),
                                                  argv[3]};
    const auto installed = halvern::patcher::install_patch(argv[2], patch, argv[4], *configuration);
    if (!installed) std::cerr << installed.error().full() << '\n';
    return installed ? 0 : 1;
}
