/*
 * Builds the parser from the command table, parses the arguments, then runs the one command that
 * parsing chose and turns its result into the exit status.
 */
#include "tools/patchtool/patchtool.hpp"

#include <algorithm>
#include <iterator>

#include "src/common/product.hpp"
#include "tools/patchtool/command.hpp"
#include "tools/patchtool/commands.hpp"

namespace halvern::patchtool {

namespace {

constexpr int kUsageError = 2;

}  // namespace

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    CLI::App app("Inspects, checks, makes, compares and applies GRF and THOR archives, and signs patch lists",
                 "patchtool");
    app.set_version_flag("--version", std::string("patchtool ") + product::kVersion);
    app.require_subcommand(1);
    CommandRun chosen;
    // Each adder registers a subcommand whose callback stores its run in `chosen`, so `chosen` is
    // filled during parsing, not here.
    for (const CommandAdder add : kCommands) add(app, chosen);

    // CLI11 takes the arguments last to first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help, out, err);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version, out, err);
    } catch (const CLI::ParseError& error) {
        app.exit(error, out, err);
        return kUsageError;
    }
    // Reached only after a successful parse with exactly one subcommand required, whose callback
    // has set `chosen`.
    auto status = chosen(out);
    if (!status) {
        err << "Error: " << status.error().full() << '\n';
        return 1;
    }
    // A command's own value becomes the exit status, so verify can exit with 1 for a corrupt patch
    // without printing an error.
    return *status;
}

}  // namespace halvern::patchtool
