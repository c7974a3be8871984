// patchtool apply --game-dir DIR [--rebuild] [--no-create-grf] [--default-grf NAME] PATCH.thor: applies
// one patch to a game folder as the launcher does.

#include <memory>

#include "src/patcher/apply/apply_patch.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

namespace {

struct ApplyArguments {
    std::filesystem::path game_folder;
    std::filesystem::path patch;
    bool rebuild = false;
    bool no_create_grf = false;
    // Taken from ApplyOptions, so the tool's default GRF name is the launcher's;
    // capture_default_str shows it in the help.
    std::string default_grf_name = patcher::ApplyOptions{}.default_grf_name;
};

common::Result<int> apply(const ApplyArguments& arguments) {
    // A GRF passed where the patch belongs is refused before the game folder is touched.
    TRY(refuse_grf_given_as_patch(arguments.patch));
    // Each flag switches its option off: --rebuild clears the update-in-place option,
    // --no-create-grf the one that creates a missing GRF.
    const patcher::ApplyOptions options{!arguments.rebuild, !arguments.no_create_grf,
                                        arguments.default_grf_name};
    auto applied = patcher::apply_patch(arguments.game_folder, arguments.patch, options);
    if (!applied) {
        // The failure keeps its cause and gains the patch name as context.
        return common::fail(std::move(applied.error()).context("Failed to apply " + quoted(arguments.patch)));
    }
    return 0;
}

}  // namespace

void add_apply_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("apply", "Apply a THOR patch to a game folder as the launcher does");
    // Shared so that the arguments outlive this function: CLI11 writes into them while parsing,
    // and the stored run reads them later.
    auto arguments = std::make_shared<ApplyArguments>();
    add_path_option(*command, "PATCH", arguments->patch, "THOR patch")->required();
    add_path_option(*command, "--game-dir", arguments->game_folder, "game folder")->required();
    command->add_flag("--rebuild", arguments->rebuild,
                      "rebuild the GRF archive instead of updating it in place");
    command->add_flag("--no-create-grf", arguments->no_create_grf,
                      "fail instead of creating a missing GRF archive");
    command
        ->add_option("--default-grf", arguments->default_grf_name, "GRF archive for patches that name none")
        ->capture_default_str();
    // Runs only when this subcommand is chosen, and only stores the run, so the patch is applied
    // when the caller invokes chosen.
    command->callback(
        [&chosen, arguments] { chosen = [arguments](std::ostream&) { return apply(*arguments); }; });
}

}  // namespace halvern::patchtool
