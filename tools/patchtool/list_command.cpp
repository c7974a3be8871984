// patchtool list ARCHIVE: one line per entry, sorted by name: offset, stored length, size, name. Removal
// marks and folder entries show "-" for the numbers; folder names end with a backslash.

#include <algorithm>
#include <memory>
#include <vector>

#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace patchtool {

namespace {

struct ListedEntry {
    std::string name;
    std::string fields;  // the three number fields, tab-separated
};

constexpr const char* kNoNumbers = "-\t-\t-";

std::string numbers(std::uint64_t offset, std::uint32_t stored, std::uint32_t size) {
    return std::to_string(offset) + '\t' + std::to_string(stored) + '\t' + std::to_string(size);
}

// A folder entry has no content; its name ends with a backslash, as folders are written.
std::vector<ListedEntry> listed(const archive::grf::GrfArchive& grf) {
    std::vector<ListedEntry> entries;
    for (const auto& [name, entry] : grf.entries()) {
        if (entry.is_folder()) {
            entries.push_back({name + '\\', kNoNumbers});
        } else {
            entries.push_back({name, numbers(entry.offset, entry.size_compressed_aligned, entry.size)});
        }
    }
    return entries;
}

std::vector<ListedEntry> listed(const archive::thor::ThorArchive& thor) {
    std::vector<ListedEntry> entries;
    for (const auto& [name, entry] : thor.entries()) {
        entries.push_back(
            {name, entry.is_removed ? kNoNumbers : numbers(entry.offset, entry.size_compressed, entry.size)});
    }
    return entries;
}

}  // namespace

void add_list_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("list", "List the entries of an archive, sorted by name");
    auto archive_path = std::make_shared<std::filesystem::path>();
    command->add_option("ARCHIVE", *archive_path, "GRF or THOR archive")->required();
    command->callback([&chosen, archive_path] {
        chosen = [archive_path](std::ostream& out) -> halvern::common::Result<int> {
            auto opened = open_archive(*archive_path);
            if (!opened) return halvern::common::fail(opened.error());
            auto entries = std::visit([](const auto& archive) { return listed(archive); }, *opened);
            // UTF-8 byte order is code point order.
            std::sort(entries.begin(), entries.end(), [](const ListedEntry& left, const ListedEntry& right) {
                return left.name < right.name;
            });
            for (const auto& entry : entries) out << entry.fields << '\t' << entry.name << '\n';
            return 0;
        };
    });
}

}  // namespace patchtool
