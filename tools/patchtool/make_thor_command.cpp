// patchtool make-thor OUT --from DIR [--remove NAME]... [--target GRF] [--loose] [--no-integrity]:
// packs a folder into a MultipleFiles patch.

#include <limits>
#include <memory>

#include "archive/binary_file.hpp"
#include "archive/thor/thor_writer.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/folder_entries.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/written_archive.hpp"

namespace patchtool {

namespace {

struct MakeThorOptions {
    std::filesystem::path output;
    std::filesystem::path folder;
    std::vector<std::string> removals;
    std::string target;
    bool loose = false;
    bool no_integrity = false;
};

archive::ArchiveResult<void> add_file(archive::thor::ThorWriter& writer, const FolderEntry& entry) {
    auto file = archive::InputFile::open(entry.path);
    if (!file) return archive::archive_failure(file.error());
    return writer.add_content(entry.name, file->range_source(0, std::numeric_limits<std::uint64_t>::max()));
}

halvern::common::Result<int> make_thor(const MakeThorOptions& options, std::ostream& out) {
    auto entries = folder_entries(options.folder);
    if (!entries) return halvern::common::fail(entries.error());
    const auto failed = [&](const archive::ArchiveError& error) {
        return halvern::common::fail(archive_error(error, "Failed to write " + quoted(options.output)));
    };
    auto writer = archive::thor::ThorWriter::create(
        options.output,
        {archive::thor::ThorMode::MultipleFiles, !options.loose, options.target, !options.no_integrity});
    if (!writer) return failed(writer.error());
    for (const auto& entry : *entries) {
        if (auto added = add_file(*writer, entry); !added) {
            return halvern::common::fail(archive_error(added.error(), "Failed to add '" + entry.name + "'")
                                             .context("Failed to write " + quoted(options.output)));
        }
    }
    for (const auto& name : options.removals) {
        if (auto added = writer->add_removal(name); !added) return failed(added.error());
    }
    if (auto finished = writer->finish(); !finished) return failed(finished.error());
    const std::size_t integrity = options.no_integrity ? 0 : 1;
    report_written(out, options.output,
                   counted(entries->size() + options.removals.size() + integrity, "entry", "entries") + " (" +
                       counted(entries->size(), "file", "files") + ", " +
                       counted(options.removals.size(), "removal", "removals") +
                       (integrity ? ", data.integrity)" : ")"));
    return 0;
}

}  // namespace

void add_make_thor_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("make-thor", "Pack a folder into a THOR patch");
    auto options = std::make_shared<MakeThorOptions>();
    command->add_option("OUT", options->output, "THOR archive to write")->required();
    command->add_option("--from", options->folder, "folder whose files become the entries")->required();
    command->add_option("--remove", options->removals, "entry name to mark for removal (repeatable)");
    command->add_option("--target", options->target, "name of the GRF archive to patch");
    command->add_flag("--loose", options->loose, "write the files into the game folder instead of a GRF");
    command->add_flag("--no-integrity", options->no_integrity, "leave out the data.integrity entry");
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream& out) { return make_thor(*options, out); }; });
}

}  // namespace patchtool
