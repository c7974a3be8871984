// patchtool make-grf OUT --from DIR [--version 0x200|0x300] [--names CODEPAGE]: packs a folder into a new
// GRF archive, of version 0x200 unless told otherwise.

#include <limits>
#include <memory>

#include "archive/binary_file.hpp"
#include "archive/grf/builder.hpp"
#include "src/patcher/apply/partial_output.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/folder_entries.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/written_archive.hpp"

namespace halvern::patchtool {

namespace {

// Values bound by add_make_grf_command; version stays a string because --version accepts only its
// two spellings.
struct MakeGrfOptions {
    std::filesystem::path output;
    std::filesystem::path folder;
    std::string version = "0x200";
    std::string names;
};

// Any string but "0x300" gives version 0x200; the option check allows only the two spellings, so
// this fallback serves the default.
archive::grf::GrfFormat format_named(const std::string& version) {
    return archive::grf::GrfFormat{}.converted_to(version == "0x300" ? archive::grf::kVersion300
                                                                     : archive::grf::kVersion200);
}

// The builder stores bytes that are compressed already, so each file is compressed into memory first.
archive::ArchiveResult<void> add_file(archive::grf::GrfArchiveBuilder& builder, const FolderEntry& entry) {
    // The whole file is read: the range runs from offset 0 up to the largest 64-bit length, and
    // the deflate result reports how many input bytes were consumed.
    auto file = TRY(archive::InputFile::open(entry.path));
    archive::Bytes stored;
    auto deflated = TRY(archive::deflate_stream(
        file.range_source(0, std::numeric_limits<std::uint64_t>::max()), archive::append_sink(stored)));
    // Entry lengths are held in 32 bits, so a file or compressed form longer than 4294967295 bytes
    // is refused before the casts below can truncate it.
    constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();
    TRY(archive::require_at_most("the file's length", deflated.consumed, kMaxLength));
    TRY(archive::require_at_most("the file's compressed length", stored.size(), kMaxLength));
    // The builder gets the compressed bytes together with the original length (bytes consumed) and
    // the compressed length.
    return builder.import_raw(entry.name, stored, static_cast<std::uint32_t>(deflated.consumed),
                              static_cast<std::uint32_t>(stored.size()));
}

// Writes the entries into a new GRF at path in the given order; the first file that fails stops
// the build with its UTF-8 name in the message, and finish runs only after all were added.
common::Status write_archive(const std::vector<FolderEntry>& entries, const NameCodePage& names,
                             const archive::grf::GrfFormat& format, const std::filesystem::path& path) {
    auto file = TRY(common::lift(archive::OutputFile::create(path)));
    auto builder = TRY(common::lift(archive::grf::GrfArchiveBuilder::create(std::move(file), {}, format)));
    for (const auto& entry : entries) {
        if (auto added = add_file(builder, entry); !added) {
            return common::fail(
                archive_error(added.error(), "Failed to add '" + names.to_utf8(entry.name) + "'"));
        }
    }
    TRY(common::lift(builder.finish()));
    return {};
}

// The folder is listed and every name converted before anything is written, so an unwritable name
// fails without creating OUT.
common::Result<int> make_grf(const MakeGrfOptions& options, std::ostream& out) {
    auto names = TRY(NameCodePage::named(options.names));
    auto entries = TRY(folder_entries(options.folder, names));
    // The archive is built at the path write_output passes to the lambda, not directly at
    // options.output.
    auto written = patcher::write_output(options.output, [&](const std::filesystem::path& partial) {
        return write_archive(entries, names, format_named(options.version), partial);
    });
    if (!written) return common::fail(written.error().context("Failed to write " + quoted(options.output)));
    report_written(out, options.output, counted(entries.size(), "entry", "entries"));
    return 0;
}

}  // namespace

void add_make_grf_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("make-grf", "Pack a folder into a new GRF archive");
    auto options = std::make_shared<MakeGrfOptions>();
    add_path_option(*command, "OUT", options->output, "GRF archive to write")->required();
    add_path_option(*command, "--from", options->folder, "folder whose files become the entries")->required();
    // IsMember rejects any value but the two spellings; capture_default_str shows the default
    // 0x200 in the help.
    command->add_option("--version", options->version, "GRF version of the new archive")
        ->check(CLI::IsMember({"0x200", "0x300"}))
        ->capture_default_str();
    add_names_option(*command, options->names);
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream& out) { return make_grf(*options, out); }; });
}

}  // namespace halvern::patchtool
