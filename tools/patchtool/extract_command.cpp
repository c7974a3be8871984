// patchtool extract ARCHIVE NAME OUTFILE [--names CODEPAGE]: writes one entry's uncompressed content.
// patchtool extract ARCHIVE --all --out FOLDER [--prefix TEXT] [--names CODEPAGE]: writes every entry (or
// those whose name, as list shows it, starts with TEXT) under FOLDER, in one go; encrypted entries are
// skipped and counted.

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "src/common/utf8_path.hpp"
#include "src/patcher/apply/game_path.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/encrypted_entry.hpp"
#include "tools/patchtool/name_code_page.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/written_archive.hpp"

namespace halvern::patchtool {

namespace {

using common::Result;
using common::Status;

// name and destination serve the single entry; folder and prefix serve --all; names is the code
// page for both.
struct ExtractOptions {
    std::filesystem::path archive;
    std::string name;
    std::filesystem::path destination;
    bool all = false;
    std::filesystem::path folder;
    std::string prefix;
    std::string names;
};

// Extracts one entry unless it is encrypted: its stored bytes are then no zlib stream until they are
// decrypted, which is named rather than reported as corrupt data. Gives the encryption, if any; the
// destination is asked for only when the entry is not known to be encrypted up front.
template <typename Archive, typename Entry>
Result<std::optional<std::string>> extract_unless_encrypted(
    Archive& archive, const Entry& entry, const std::function<Result<std::filesystem::path>()>& destination) {
    // A flagged entry is reported before the destination is asked for, so --all creates no folder
    // for an entry it skips.
    if (auto encryption = flagged_encryption(entry)) return encryption;
    auto target = TRY(destination());
    auto extracted = common::lift(archive.extract_file(entry.relative_path, target));
    if (extracted) return std::nullopt;
    // The editor check is made only after extraction failed; when it finds nothing, the
    // extraction's own error is passed on.
    if (auto encryption = editor_encryption(archive, entry)) return encryption;
    return common::fail(std::move(extracted.error()));
}

template <typename Archive>
Status extract_named(Archive& archive, const std::string& name, const std::filesystem::path& destination) {
    const auto entry = archive.get_entry(name);
    if (!entry) {
        return common::lift(
            archive::ArchiveResult<void>(archive::archive_failure(archive::EntryNotFound{name})));
    }
    // The destination is the given file as it stands; no folder is created for it.
    const auto encryption = TRY(extract_unless_encrypted(
        archive, *entry, [&]() -> Result<std::filesystem::path> { return destination; }));
    // Here an encrypted entry is a failure, whereas --all counts and skips it.
    if (encryption) return common::fail("the entry is " + *encryption + " and cannot be extracted");
    return {};
}

Result<int> extract_one(const ExtractOptions& options) {
    auto names = TRY(NameCodePage::named(options.names));
    // Entries are keyed in the archive's own encoding, so the UTF-8 name typed is converted before
    // the lookup; messages keep the typed form.
    auto name = TRY(names.to_archive(options.name));
    auto opened = TRY(open_archive(options.archive));
    // Runs the template for whichever archive type open_archive gave.
    auto extracted =
        std::visit([&](auto& archive) { return extract_named(archive, name, options.destination); }, opened);
    if (!extracted) {
        return common::fail(extracted.error().context("Failed to extract '" + options.name + "' from " +
                                                      quoted(options.archive)));
    }
    return 0;
}

// The entries with content, in the order of their data, so that the archive is read front to back.
std::vector<archive::grf::GrfFileEntry> entries_with_content(const archive::grf::GrfArchive& grf) {
    std::vector<archive::grf::GrfFileEntry> entries;
    for (const auto& entry : grf.entries()) {
        // Folder records carry no content; sorting by offset is left to extract_all.
        if (!entry.is_folder()) entries.push_back(entry);
    }
    return entries;
}

std::vector<archive::thor::ThorFileEntry> entries_with_content(const archive::thor::ThorArchive& thor) {
    std::vector<archive::thor::ThorFileEntry> entries;
    for (const auto& [name, entry] : thor.entries()) {
        // Removal marks carry no content to write.
        if (!entry.is_removed) entries.push_back(entry);
    }
    return entries;
}

struct ExtractedCounts {
    std::size_t written = 0;
    std::size_t encrypted = 0;
};

// Writes the entries under a folder, creating each folder on the way once.
class FolderWriter {
public:
    explicit FolderWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

    Result<std::filesystem::path> target_of(const std::string& utf8_name) {
        // The target is built under folder_ from the UTF-8 name; an error from that check stops
        // the run.
        auto target = TRY(patcher::path_inside_game_folder(folder_, utf8_name));
        const auto parent = target.parent_path();
        // insert gives true only for a parent not seen before, so create_directories runs once per
        // folder, not once per entry.
        if (created_.insert(parent.native()).second) {
            std::error_code code;
            std::filesystem::create_directories(parent, code);
            if (code) {
                return common::fail(
                    common::system_error(code).context("Failed to create the folder " + quoted(parent)));
            }
        }
        return target;
    }

private:
    std::filesystem::path folder_;
    std::unordered_set<std::filesystem::path::string_type> created_;
};

template <typename Archive>
Result<ExtractedCounts> extract_all(Archive& archive, const ExtractOptions& options,
                                    const NameCodePage& names) {
    auto entries = entries_with_content(archive);
    // Offsets 900, 100, 500 are read as 100, 500, 900, so the archive is read front to back.
    std::sort(entries.begin(), entries.end(),
              [](const auto& left, const auto& right) { return left.offset < right.offset; });
    FolderWriter writer(options.folder);
    ExtractedCounts counts;
    for (const auto& entry : entries) {
        const std::string name = names.to_utf8(entry.relative_path);
        // Compared with the UTF-8 name as list shows it; an empty prefix lets every entry through.
        if (!name.starts_with(options.prefix)) continue;
        auto encryption = extract_unless_encrypted(archive, entry, [&] { return writer.target_of(name); });
        // The first failing entry stops the run; entries already written stay.
        if (!encryption)
            return common::fail(std::move(encryption.error()).context("Failed to extract '" + name + "'"));
        // Picks the counter: an encryption counts the entry as skipped, none as written.
        ++(*encryption ? counts.encrypted : counts.written);
    }
    return counts;
}

Result<int> extract_every_entry(const ExtractOptions& options, std::ostream& out) {
    auto names = TRY(NameCodePage::named(options.names));
    auto opened = TRY(open_archive(options.archive));
    auto counts = std::visit([&](auto& archive) { return extract_all(archive, options, names); }, opened);
    if (!counts)
        return common::fail(counts.error().context("Failed to extract from " + quoted(options.archive)));
    out << "Extracted " << counted(counts->written, "entry", "entries") << " into " << quoted(options.folder);
    // The skipped part appears only when at least one entry was encrypted.
    if (counts->encrypted != 0)
        out << "; skipped " << counted(counts->encrypted, "encrypted entry", "encrypted entries");
    out << '\n';
    return 0;
}

}  // namespace

void add_extract_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand(
        "extract", "Write the uncompressed content of one entry to a file, or of every entry under a folder");
    auto options = std::make_shared<ExtractOptions>();
    add_path_option(*command, "ARCHIVE", options->archive, "GRF or THOR archive")->required();
    // NAME and OUTFILE are not marked required, since --all omits them; the callback checks them
    // instead.
    auto* name = command->add_option("NAME", options->name, "entry name, with backslash separators");
    auto* destination = add_path_option(*command, "OUTFILE", options->destination, "file to write");
    auto* all =
        command->add_flag("--all", options->all, "write every entry under the folder given with --out");
    auto* folder = add_path_option(*command, "--out", options->folder, "folder to write the entries under");
    command->add_option("--prefix", options->prefix, "with --all: only the entries whose name starts so")
        ->needs(all);
    add_names_option(*command, options->names);
    // CLI11 enforces the pairing: --all needs --out and excludes NAME and OUTFILE, and --out needs
    // --all.
    all->needs(folder)->excludes(name)->excludes(destination);
    folder->needs(all);
    command->callback([&chosen, options, name, destination] {
        // Without --all both positional arguments must be given; the thrown RequiredError reports
        // this through CLI11's usual error path.
        if (!options->all && (name->count() == 0 || destination->count() == 0))
            throw CLI::RequiredError("NAME and OUTFILE, or --all and --out,");
        chosen = [options](std::ostream& out) {
            // The mode is chosen when the run is invoked, from the parsed --all flag.
            return options->all ? extract_every_entry(*options, out) : extract_one(*options);
        };
    });
}

}  // namespace halvern::patchtool
