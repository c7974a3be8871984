// patchtool verify PATCH: checks what can be checked of a THOR patch: every entry unpacks to exactly its
// announced size, and every entry its integrity entry lists has the listed checksum.

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/thor/integrity.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

namespace {

using archive::thor::ThorArchive;
using archive::thor::ThorFileEntry;

// The entries with content, in the order of their data, so that the file is read front to back.
std::vector<ThorFileEntry> stored_entries(const ThorArchive& patch) {
    std::vector<ThorFileEntry> entries;
    for (const auto& [name, entry] : patch.entries()) {
        if (!entry.is_removed) entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const ThorFileEntry& left, const ThorFileEntry& right) {
        return left.offset < right.offset;
    });
    return entries;
}

// The first entry that does not unpack, and why; nothing when all do.
std::optional<std::string> first_unpack_failure(ThorArchive& patch) {
    const archive::ByteSink discard = [](std::span<const std::uint8_t>) -> archive::ArchiveResult<void> {
        return {};
    };
    for (const auto& entry : stored_entries(patch)) {
        if (auto unpacked = patch.stream_content(entry, discard); !unpacked)
            return "the entry '" + entry.relative_path + "' does not unpack: " + unpacked.error().display();
    }
    return std::nullopt;
}

common::Result<int> verify(const std::filesystem::path& path, std::ostream& out) {
    using Outcome = archive::thor::IntegrityCheck::Outcome;
    auto patch = TRY(open_thor_patch(path));
    if (const auto failure = first_unpack_failure(patch)) {
        out << "corrupt: " << *failure << '\n';
        return 1;
    }
    const auto check = archive::thor::check_integrity(patch);
    switch (check.outcome) {
        case Outcome::Valid:
            out << (patch.get_entry(archive::thor::kIntegrityEntryName)
                        ? "valid\n"
                        : "no integrity list: checked that every entry unpacks\n");
            return 0;
        case Outcome::Corrupt: {
            const std::string name = check.corrupt_entry.value_or("");
            out << "corrupt: the entry '" << name << "' "
                << (patch.get_entry(name) ? "does not match its checksum in the integrity list"
                                          : "is in the integrity list but not in the patch")
                << '\n';
            return 1;
        }
        case Outcome::OpenFailed:
        case Outcome::InvalidIntegrityFile:
            return common::fail(
                archive_error(*check.error, "The integrity file of " + quoted(path) + " is invalid"));
    }
    return 1;
}

}  // namespace

void add_verify_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand(
        "verify", "Check that every entry of a THOR patch unpacks and matches its integrity list");
    auto patch = std::make_shared<std::filesystem::path>();
    add_path_option(*command, "PATCH", *patch, "THOR archive")->required();
    command->callback(
        [&chosen, patch] { chosen = [patch](std::ostream& out) { return verify(*patch, out); }; });
}

}  // namespace halvern::patchtool
