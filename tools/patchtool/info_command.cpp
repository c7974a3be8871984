// patchtool info ARCHIVE: the header facts of a GRF or THOR archive.

#include <memory>

#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

namespace {

struct InfoPrinter {
    std::ostream& out;

    void operator()(const archive::grf::GrfArchive& grf) const {
        out << "format: grf\n"
            << "version: " << grf.version_major() << '.' << grf.version_minor() << '\n'
            << "entries: " << grf.entries().size() << '\n';
    }
    void operator()(const archive::thor::ThorArchive& thor) const {
        out << "format: thor\n"
            << "mode: " << (thor.mode() == archive::thor::ThorMode::SingleFile ? "single" : "multiple")
            << '\n'
            << "grf_merging: " << (thor.use_grf_merging() ? "true" : "false") << '\n'
            << "target: " << thor.target_grf_name() << '\n'
            << "entries: " << thor.entries().size() << '\n';
    }
};

}  // namespace

void add_info_command(CLI::App& app, CommandRun& chosen) {
    auto* command =
        app.add_subcommand("info", "Show the format, version or mode, and entry count of an archive");
    auto archive_path = std::make_shared<std::filesystem::path>();
    add_path_option(*command, "ARCHIVE", *archive_path, "GRF or THOR archive")->required();
    command->callback([&chosen, archive_path] {
        chosen = [archive_path](std::ostream& out) -> common::Result<int> {
            auto opened = TRY(open_archive(*archive_path));
            std::visit(InfoPrinter{out}, opened);
            return 0;
        };
    });
}

}  // namespace halvern::patchtool
