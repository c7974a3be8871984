// patchtool list ARCHIVE: one line per entry, sorted by name: offset, stored length, size, name.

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

std::vector<ListedEntry> listed(const archive::grf::GrfArchive& grf) {
    std::vector<ListedEntry> entries;
    for (const auto& entry : grf.entries()) {
        entries.push_back({entry.relative_path, std::to_string(entry.offset) + '\t' +
                                                    std::to_string(entry.size_compressed_aligned) + '\t' +
                                                    std::to_string(entry.size)});
    }
    return entries;
}

std::vector<ListedEntry> listed(const archive::thor::ThorArchive& thor) {
    std::vector<ListedEntry> entries;
    for (const auto& [name, entry] : thor.entries()) {
        entries.push_back({name, entry.is_removed ? "-\t-\t-"
                                                  : std::to_string(entry.offset) + '\t' +
                                                        std::to_string(entry.size_compressed) + '\t' +
                                                        std::to_string(entry.size)});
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
