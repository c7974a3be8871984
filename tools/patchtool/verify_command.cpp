// patchtool verify PATCH: the integrity check of a THOR patch.

#include <memory>

#include "archive/thor/integrity.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace patchtool {

void add_verify_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("verify", "Check a THOR patch against its integrity entry");
    auto patch = std::make_shared<std::filesystem::path>();
    add_path_option(*command, "PATCH", *patch, "THOR archive")->required();
    command->callback([&chosen, patch] {
        chosen = [patch](std::ostream& out) -> halvern::common::Result<int> {
            using Outcome = archive::thor::IntegrityCheck::Outcome;
            const auto check = archive::thor::check_integrity(*patch);
            switch (check.outcome) {
                case Outcome::Valid:
                    out << "valid\n";
                    return 0;
                case Outcome::Corrupt:
                    out << "corrupt\n";
                    return 1;
                case Outcome::OpenFailed:
                    return halvern::common::fail(
                        archive_error(*check.error, "Failed to open " + quoted(*patch)));
                case Outcome::InvalidIntegrityFile:
                    return halvern::common::fail(archive_error(
                        *check.error, "The integrity file of " + quoted(*patch) + " is invalid"));
            }
            return 1;
        };
    });
}

}  // namespace patchtool
