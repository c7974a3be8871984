// patchtool apply --game-dir DIR [--rebuild] [--no-create-grf] [--default-grf NAME] PATCH.thor: applies
// one patch to a game folder as the launcher does.

#include <memory>

#include "src/config/load_configuration.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace patchtool {

namespace {

struct ApplyOptions {
    std::filesystem::path game_folder;
    std::filesystem::path patch;
    bool rebuild = false;
    bool no_create_grf = false;
    std::string default_grf_name = "data.grf";
};

halvern::common::Result<int> apply(const ApplyOptions& options) {
    auto configuration =
        TRY(halvern::config::parse_configuration(halvern::config::embedded_configuration_text()));
    configuration.patching.in_place = !options.rebuild;
    configuration.patching.create_grf = !options.no_create_grf;
    configuration.client.default_grf_name = options.default_grf_name;
    auto applied = halvern::patcher::apply_patch(options.game_folder, options.patch, configuration);
    if (!applied) {
        return halvern::common::fail(
            std::move(applied.error()).context("Failed to apply " + quoted(options.patch)));
    }
    return 0;
}

}  // namespace

void add_apply_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("apply", "Apply a THOR patch to a game folder as the launcher does");
    auto options = std::make_shared<ApplyOptions>();
    command->add_option("PATCH", options->patch, "THOR patch")->required();
    command->add_option("--game-dir", options->game_folder, "game folder")->required();
    command->add_flag("--rebuild", options->rebuild,
                      "rebuild the GRF archive instead of updating it in place");
    command->add_flag("--no-create-grf", options->no_create_grf,
                      "fail instead of creating a missing GRF archive");
    command->add_option("--default-grf", options->default_grf_name, "GRF archive for patches that name none")
        ->capture_default_str();
    command->callback([&chosen, options] { chosen = [options](std::ostream&) { return apply(*options); }; });
}

}  // namespace patchtool
