// patchtool diff OLD.grf NEW.grf OUT.thor [--target GRF_NAME] [--names CODEPAGE]: the patch that turns OLD
// into NEW. Its entries are the entries of NEW that OLD lacks or holds with another content, their stored
// bytes copied as they are; its removal marks are the entries of OLD that NEW lacks; it carries an integrity
// entry.

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_writer.hpp"
#include "src/patcher/apply/partial_output.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/encrypted_entry.hpp"
#include "tools/patchtool/name_code_page.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

namespace {

using archive::grf::GrfArchive;
using archive::grf::GrfFileEntry;

struct DiffOptions {
    std::filesystem::path old_path;
    std::filesystem::path new_path;
    std::filesystem::path output;
    std::string target;
    std::string names;
};

// Compares the uncompressed contents piece by piece, so that equal content stored with another
// compression counts as unchanged, in bounded memory whatever the entry's size. A content that is not
// exactly the announced size counts as changed: copying the new entry then reports what is wrong with it.
archive::ArchiveResult<bool> same_content(GrfArchive& old_grf, const GrfFileEntry& old_entry,
                                          GrfArchive& new_grf, const GrfFileEntry& new_entry) {
    if (old_entry.size != new_entry.size) return false;
    const auto old_content = archive::inflating_source(old_grf.stored_bytes(old_entry));
    const auto new_content = archive::inflating_source(new_grf.stored_bytes(new_entry));
    archive::Bytes old_piece(archive::kZlibChunkSize);
    archive::Bytes new_piece(archive::kZlibChunkSize);
    for (std::uint64_t compared = 0; compared <= new_entry.size;) {
        auto old_count = TRY(old_content(old_piece));
        auto new_count = TRY(new_content(new_piece));
        if (old_count != new_count ||
            !std::equal(old_piece.begin(), old_piece.begin() + static_cast<std::ptrdiff_t>(old_count),
                        new_piece.begin())) {
            return false;
        }
        if (old_count == 0) return compared == new_entry.size;
        compared += old_count;
    }
    return false;
}

std::vector<GrfFileEntry> sorted_entries(const GrfArchive& grf) {
    std::vector<GrfFileEntry> entries(grf.entries().begin(), grf.entries().end());
    std::sort(entries.begin(), entries.end(), [](const GrfFileEntry& left, const GrfFileEntry& right) {
        return left.relative_path < right.relative_path;
    });
    return entries;
}

// The reason an entry of either archive could not be read: its encryption when it is encrypted, else the
// archive library's error.
struct ReadEntry {
    GrfArchive& grf;
    const GrfFileEntry& entry;
    const std::filesystem::path& path;
};

common::Status unreadable(const archive::ArchiveError& error, const std::string& context,
                          std::initializer_list<ReadEntry> entries) {
    for (const auto& read : entries) {
        if (const auto encryption = encryption_of(read.grf, read.entry)) {
            return common::fail(
                common::Error("the entry is " + *encryption + " in " + quoted(read.path)).context(context));
        }
    }
    return common::fail(archive_error(error, context));
}

common::Status add_changed_entries(archive::thor::ThorWriter& writer, GrfArchive& old_grf,
                                   GrfArchive& new_grf, const NameCodePage& names,
                                   const DiffOptions& options) {
    for (const GrfFileEntry& entry : sorted_entries(new_grf)) {
        const std::string& name = entry.relative_path;
        if (const auto old_entry = old_grf.get_entry(name)) {
            auto same = same_content(old_grf, *old_entry, new_grf, entry);
            if (!same) {
                return unreadable(
                    same.error(), "Failed to compare '" + names.to_utf8(name) + "'",
                    {{old_grf, *old_entry, options.old_path}, {new_grf, entry, options.new_path}});
            }
            if (*same) continue;
        }
        if (auto added = writer.add_stored(name, new_grf.stored_bytes(entry), entry.size); !added)
            return unreadable(added.error(), "Failed to add '" + names.to_utf8(name) + "'",
                              {{new_grf, entry, options.new_path}});
    }
    return {};
}

common::Status add_removals(archive::thor::ThorWriter& writer, const GrfArchive& old_grf,
                            const GrfArchive& new_grf, const NameCodePage& names) {
    for (const GrfFileEntry& entry : sorted_entries(old_grf)) {
        const std::string& name = entry.relative_path;
        if (new_grf.entries().contains(name)) continue;
        if (auto added = writer.add_removal(name); !added) {
            return common::fail(archive_error(added.error(), "Failed to mark '" + names.to_utf8(name) + "'"));
        }
    }
    return {};
}

common::Status write_diff(GrfArchive& old_grf, GrfArchive& new_grf, const DiffOptions& options,
                          const NameCodePage& names, const std::filesystem::path& file) {
    auto writer = TRY(common::lift(archive::thor::ThorWriter::create(
        file, {archive::thor::ThorMode::MultipleFiles, true, options.target, true})));
    TRY(add_changed_entries(writer, old_grf, new_grf, names, options));
    TRY(add_removals(writer, old_grf, new_grf, names));
    TRY(common::lift(writer.finish()));
    return {};
}

common::Result<int> diff(const DiffOptions& options) {
    auto names = TRY(NameCodePage::named(options.names));
    auto old_grf = TRY(open_grf_archive(options.old_path));
    auto new_grf = TRY(open_grf_archive(options.new_path));
    auto written = patcher::write_output(options.output, [&](const std::filesystem::path& partial) {
        return write_diff(old_grf, new_grf, options, names, partial);
    });
    if (!written) return common::fail(written.error().context("Failed to write " + quoted(options.output)));
    return 0;
}

}  // namespace

void add_diff_command(CLI::App& app, CommandRun& chosen) {
    auto* command =
        app.add_subcommand("diff", "Write the THOR patch that turns one GRF archive into another");
    auto options = std::make_shared<DiffOptions>();
    add_path_option(*command, "OLD", options->old_path, "GRF archive the players have")->required();
    add_path_option(*command, "NEW", options->new_path, "GRF archive the players are to get")->required();
    add_path_option(*command, "OUT", options->output, "THOR patch to write")->required();
    command->add_option("--target", options->target, "name of the GRF archive to patch");
    add_names_option(*command, options->names);
    command->callback([&chosen, options] { chosen = [options](std::ostream&) { return diff(*options); }; });
}

}  // namespace halvern::patchtool
