/*
 * Builds a CLI11 parser whose options write directly into a CommandLine. Each parse ends either
 * with that filled CommandLine or with an exit status for the caller.
 */
#include "src/main/command_line.hpp"

#include <CLI/CLI.hpp>

#include "src/common/product.hpp"

namespace halvern::main {

std::variant<CommandLine, ParserExit> parse_command_line(int argc, const char* const* argv) {
    CLI::App app(product::kProgramDescription, product::kProgramName);
    app.set_version_flag("--version", product::kVersionLine);
    app.allow_extras(false);
    app.positionals_at_end(false);

    CommandLine command_line;
    app.add_option("-w,--working-directory", command_line.working_directory,
                   "Sets a custom working directory (defaults to the launcher's own folder)")
        ->option_text("working-directory");
    auto* update = app.add_flag("--update", command_line.update,
                                "Brings the game up to date in the console, without a window");
    app.add_option("--apply", command_line.apply_patch,
                   "Applies one patch file (THOR) to the game in the console, without a window")
        ->option_text("PATCH.thor")
        ->excludes(update);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help, the version or the usage error and returns its status; help
        // and version give 0, and any non-zero status is reduced to 1.
        const int printed_status = app.exit(error);
        return ParserExit{printed_status == 0 ? 0 : 1};
    }
    return command_line;
}

}  // namespace halvern::main
