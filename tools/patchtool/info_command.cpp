// patchtool info ARCHIVE: the header facts of a GRF or THOR archive, and the bytes a GRF archive's
// entries leave unused.

#include <memory>

#include "archive/grf/builder.hpp"

#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/written_archive.hpp"

namespace halvern::patchtool {

namespace {

// Visitor over the opened archive variant; each overload prints one format's facts as "key: value"
// lines.
struct InfoPrinter {
    std::ostream& out;
    std::uint64_t file_length;

    common::Status operator()(const archive::grf::GrfArchive& grf) const {
        // The unused count needs the whole file's length, so file_length must be the archive's
        // size on disk; the same length is used for the unused share that is printed.
        const auto unused = TRY(common::lift(archive::grf::unused_bytes(grf, file_length)));
        out << "format: grf\n"
            << "version: " << grf.version_major() << '.' << grf.version_minor() << '\n'
            << "entries: " << grf.entries().size() << '\n'
            << "unused: " << counted(unused, "byte", "bytes") << " (" << share_of(unused, file_length)
            << ")\n";
        return {};
    }
    // A THOR archive gets no unused count; it shows mode, whether GRF merging is on, the target
    // GRF name and the entry count.
    common::Status operator()(const archive::thor::ThorArchive& thor) const {
        out << "format: thor\n"
            << "mode: " << (thor.mode() == archive::thor::ThorMode::SingleFile ? "single" : "multiple")
            << '\n'
            << "grf_merging: " << (thor.use_grf_merging() ? "true" : "false") << '\n'
            << "target: " << thor.target_grf_name() << '\n'
            << "entries: " << thor.entries().size() << '\n';
        return {};
    }
};

}  // namespace

void add_info_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand(
        "info", "Show the format, version or mode, entry count and unused bytes of an archive");
    // A shared_ptr because the option fills the path during parsing and the run closure reads it
    // later; both captures keep it alive.
    auto archive_path = std::make_shared<std::filesystem::path>();
    add_path_option(*command, "ARCHIVE", *archive_path, "GRF or THOR archive")->required();
    // The callback only records what to run in chosen; the archive is opened when chosen is later
    // called with an output stream.
    command->callback([&chosen, archive_path] {
        chosen = [archive_path](std::ostream& out) -> common::Result<int> {
            auto opened = TRY(open_archive(*archive_path));
            std::error_code code;
            // The size is read after a successful open, so a size failure still reports with the
            // "Failed to open" context.
            const std::uint64_t file_length = std::filesystem::file_size(*archive_path, code);
            if (code)
                return common::fail(
                    common::system_error(code).context("Failed to open " + quoted(*archive_path)));
            // std::visit picks the overload for the alternative open_archive returned; a printer
            // failure propagates through TRY, otherwise the exit code is 0.
            TRY(std::visit(InfoPrinter{out, file_length}, opened));
            return 0;
        };
    });
}

}  // namespace halvern::patchtool
