// patchtool diff OLD.grf NEW.grf OUT.thor [--target GRF_NAME] [--names CODEPAGE]: the patch that turns OLD
// into NEW. Its entries are the entries of NEW that OLD lacks or holds with another content, their stored
// bytes copied as they are; its removal marks are the entries of OLD that NEW lacks; it carries an integrity
// entry.

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_writer.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/name_code_page.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/partial_output.hpp"

namespace patchtool {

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

// A 1.x archive opens without listing its entries, so a patch made from it would add or remove
// everything.
halvern::common::Result<GrfArchive> open_listed_grf(const std::filesystem::path& path) {
    const std::string context = "Failed to open " + quoted(path);
    auto grf = TRY(halvern::common::lift(GrfArchive::open(path), context));
    if (grf.version_major() != 2) {
        return halvern::common::fail(
            halvern::common::Error("a version 1.x archive does not list its entries").context(context));
    }
    return grf;
}

archive::ByteSource stored_bytes(GrfArchive& grf, const GrfFileEntry& entry) {
    return grf.file().range_source(entry.offset, entry.size_compressed_aligned);
}

// Compares the uncompressed contents piece by piece, so that equal content stored with another
// compression counts as unchanged, in bounded memory whatever the entry's size. A content that is not
// exactly the announced size counts as changed: copying the new entry then reports what is wrong with it.
archive::ArchiveResult<bool> same_content(GrfArchive& old_grf, const GrfFileEntry& old_entry,
                                          GrfArchive& new_grf, const GrfFileEntry& new_entry) {
    if (old_entry.size != new_entry.size) return false;
    const auto old_content = archive::inflating_source(stored_bytes(old_grf, old_entry));
    const auto new_content = archive::inflating_source(stored_bytes(new_grf, new_entry));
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

halvern::common::Status add_changed_entries(archive::thor::ThorWriter& writer, GrfArchive& old_grf,
                                            GrfArchive& new_grf, const NameCodePage& names) {
    for (const GrfFileEntry& entry : sorted_entries(new_grf)) {
        const std::string& name = entry.relative_path;
        if (const auto old_entry = old_grf.get_entry(name)) {
            auto same = same_content(old_grf, *old_entry, new_grf, entry);
            if (!same)
                return halvern::common::fail(
                    archive_error(same.error(), "Failed to compare '" + names.to_utf8(name) + "'"));
            if (*same) continue;
        }
        if (auto added = writer.add_stored(name, stored_bytes(new_grf, entry), entry.size); !added) {
            return halvern::common::fail(
                archive_error(added.error(), "Failed to add '" + names.to_utf8(name) + "'"));
        }
    }
    return {};
}

halvern::common::Status add_removals(archive::thor::ThorWriter& writer, const GrfArchive& old_grf,
                                     const GrfArchive& new_grf, const NameCodePage& names) {
    for (const GrfFileEntry& entry : sorted_entries(old_grf)) {
        const std::string& name = entry.relative_path;
        if (new_grf.entries().contains(name)) continue;
        if (auto added = writer.add_removal(name); !added) {
            return halvern::common::fail(
                archive_error(added.error(), "Failed to mark '" + names.to_utf8(name) + "'"));
        }
    }
    return {};
}

halvern::common::Status write_diff(GrfArchive& old_grf, GrfArchive& new_grf, const std::string& target,
                                   const NameCodePage& names, const std::filesystem::path& file) {
    auto writer = TRY(halvern::common::lift(
        archive::thor::ThorWriter::create(file, {archive::thor::ThorMode::MultipleFiles, true, target, true})));
    TRY(add_changed_entries(writer, old_grf, new_grf, names));
    TRY(add_removals(writer, old_grf, new_grf, names));
    TRY(halvern::common::lift(writer.finish()));
    return {};
}

halvern::common::Result<int> diff(const DiffOptions& options) {
    auto names = TRY(NameCodePage::named(options.names));
    auto old_grf = TRY(open_listed_grf(options.old_path));
    auto new_grf = TRY(open_listed_grf(options.new_path));
    auto written = write_output(options.output, [&](const std::filesystem::path& partial) {
        return write_diff(old_grf, new_grf, options.target, names, partial);
    });
    if (!written)
        return halvern::common::fail(written.error().context("Failed to write " + quoted(options.output)));
    return 0;
}

}  // namespace

void add_diff_command(CLI::App& app, CommandRun& chosen) {
    auto* command =
        app.add_subcommand("diff", "Write the THOR patch that turns one GRF archive into another");
    auto options = std::make_shared<DiffOptions>();
    command->add_option("OLD", options->old_path, "GRF archive the players have")->required();
    command->add_option("NEW", options->new_path, "GRF archive the players are to get")->required();
    command->add_option("OUT", options->output, "THOR patch to write")->required();
    command->add_option("--target", options->target, "name of the GRF archive to patch");
    add_names_option(*command, options->names);
    command->callback([&chosen, options] { chosen = [options](std::ostream&) { return diff(*options); }; });
}

}  // namespace patchtool
