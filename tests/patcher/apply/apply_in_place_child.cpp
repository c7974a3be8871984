// Applies one patch in place to a game folder: the process that the crash test kills part-way.
// Usage: apply_in_place_child GAME_FOLDER PATCH

#include <iostream>

#include "src/config/load_configuration.hpp"
#include "src/patcher/apply/apply_patch.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto configuration = halvern::config::parse_configuration(halvern::config::embedded_configuration_text());
    if (!configuration) return 2;
    configuration->patching.in_place = true;
    const auto applied = halvern::patcher::apply_patch(argv[1], argv[2], *configuration);
    if (!applied) std::cerr << applied.error().full() << '\n';
    return applied ? 0 : 1;
}
