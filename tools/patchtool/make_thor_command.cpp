// patchtool make-thor OUT --from DIR [--remove NAME]... [--target GRF] [--loose] [--no-integrity]
// [--names CODEPAGE]: packs a folder into a MultipleFiles patch.

#include <limits>
#include <memory>

#include "archive/binary_file.hpp"
#include "archive/thor/thor_writer.hpp"
#include "src/patcher/apply/partial_output.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/folder_entries.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/written_archive.hpp"

namespace halvern::patchtool {

namespace {

// Values bound by add_make_thor_command; removals collects every --remove in command-line order.
struct MakeThorOptions {
    std::filesystem::path output;
    std::filesystem::path folder;
    std::vector<std::string> removals;
    std::string target;
    bool loose = false;
    bool no_integrity = false;
    std::string names;
};

// The files and removal marks of a patch, named as the archive library holds names.
struct PatchEntries {
    std::vector<FolderEntry> files;
    std::vector<std::string> removals;
};

// Converts the folder's files and each --remove name into archive form; the first name the code
// page cannot write fails the whole call. Removal names are not checked against the files.
common::Result<PatchEntries> patch_entries(const MakeThorOptions& options, const NameCodePage& names) {
    auto files = TRY(folder_entries(options.folder, names));
    PatchEntries entries{std::move(files), {}};
    for (const auto& removal : options.removals) {
        auto name = TRY(names.to_archive(removal));
        entries.removals.push_back(std::move(name));
    }
    return entries;
}

// The writer reads the content from the file's range itself; unlike the GRF command, nothing is
// compressed into memory or length-checked here.
archive::ArchiveResult<void> add_file(archive::thor::ThorWriter& writer, const FolderEntry& entry) {
    auto file = TRY(archive::InputFile::open(entry.path));
    return writer.add_content(entry.name, file.range_source(0, std::numeric_limits<std::uint64_t>::max()));
}

common::Status write_patch(const MakeThorOptions& options, const PatchEntries& entries,
                           const NameCodePage& names, const std::filesystem::path& file) {
    // The settings passed are MultipleFiles mode, !loose, the target name (empty without --target)
    // and !no_integrity, so each flag switches its feature off.
    auto writer = TRY(common::lift(archive::thor::ThorWriter::create(
        file,
        {archive::thor::ThorMode::MultipleFiles, !options.loose, options.target, !options.no_integrity})));
    // Files are added before removal marks; a file failure is reported with the entry's UTF-8
    // name, a removal failure propagates unchanged.
    for (const auto& entry : entries.files) {
        if (auto added = add_file(writer, entry); !added) {
            return common::fail(
                archive_error(added.error(), "Failed to add '" + names.to_utf8(entry.name) + "'"));
        }
    }
    for (const auto& name : entries.removals) {
        TRY(common::lift(writer.add_removal(name)));
    }
    // The patch is complete only after finish succeeds; any earlier return leaves it unfinished at
    // the partial path.
    TRY(common::lift(writer.finish()));
    return {};
}

// Every name is converted before writing starts, so a bad --remove or file name fails before OUT
// is touched.
common::Result<int> make_thor(const MakeThorOptions& options, std::ostream& out) {
    auto names = TRY(NameCodePage::named(options.names));
    auto entries = TRY(patch_entries(options, names));
    auto written = patcher::write_output(options.output, [&](const std::filesystem::path& partial) {
        return write_patch(options, entries, names, partial);
    });
    if (!written) return common::fail(written.error().context("Failed to write " + quoted(options.output)));
    const std::size_t files = entries.files.size();
    const std::size_t removals = entries.removals.size();
    // The reported count includes data.integrity as one extra entry unless --no-integrity: 3 files
    // and 1 removal report "5 entries (3 files, 1 removal, data.integrity)".
    const std::size_t integrity = options.no_integrity ? 0 : 1;
    report_written(out, options.output,
                   counted(files + removals + integrity, "entry", "entries") + " (" +
                       counted(files, "file", "files") + ", " + counted(removals, "removal", "removals") +
                       (integrity ? ", data.integrity)" : ")"));
    return 0;
}

}  // namespace

void add_make_thor_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("make-thor", "Pack a folder into a THOR patch");
    auto options = std::make_shared<MakeThorOptions>();
    add_path_option(*command, "OUT", options->output, "THOR archive to write")->required();
    add_path_option(*command, "--from", options->folder, "folder whose files become the entries")->required();
    // Repeatable; each value is appended to removals.
    command->add_option("--remove", options->removals, "entry name to mark for removal (repeatable)");
    command->add_option("--target", options->target, "name of the GRF archive to patch");
    command->add_flag("--loose", options->loose, "write the files into the game folder instead of a GRF");
    command->add_flag("--no-integrity", options->no_integrity, "leave out the data.integrity entry");
    add_names_option(*command, options->names);
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream& out) { return make_thor(*options, out); }; });
}

}  // namespace halvern::patchtool
