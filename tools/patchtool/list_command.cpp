// patchtool list ARCHIVE [--header]: one line per entry, sorted by name: offset, stored length, size,
// name; a header line first on a terminal or when asked for.

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "src/platform/terminal.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace patchtool {

namespace {

struct ListedEntry {
    const std::string* name;
    std::string fields;  // the three number fields, tab-separated
};

std::vector<ListedEntry> listed(const archive::grf::GrfArchive& grf) {
    std::vector<ListedEntry> entries;
    for (const auto& [name, entry] : grf.entries()) {
        entries.push_back({&name, std::to_string(entry.offset) + '\t' +
                                      std::to_string(entry.size_compressed_aligned) + '\t' +
                                      std::to_string(entry.size)});
    }
    return entries;
}

std::vector<ListedEntry> listed(const archive::thor::ThorArchive& thor) {
    std::vector<ListedEntry> entries;
    for (const auto& [name, entry] : thor.entries()) {
        entries.push_back({&name, entry.is_removed ? "-\t-\t-"
                                                   : std::to_string(entry.offset) + '\t' +
                                                         std::to_string(entry.size_compressed) + '\t' +
                                                         std::to_string(entry.size)});
    }
    return entries;
}

constexpr const char* kHeader = "offset\tstored\tsize\tname";

constexpr const char* kColumns = R"(Columns, tab-separated, one line per entry:
  offset  where the entry's stored bytes start in the archive ("-" for a removal mark)
  stored  how many bytes the entry takes in the archive, compressed (GRF: with its padding)
  size    the entry's length once extracted
  name    the entry's name, folders separated by backslashes
A header line naming the columns comes first when the output is a terminal, or with --header.)";

struct ListOptions {
    std::filesystem::path archive;
    bool header = false;
};

// A person reading the list gets the header; a script reading a pipe gets the entries alone.
bool wants_header(const ListOptions& options, const std::ostream& out) {
    return options.header ||
           (out.rdbuf() == std::cout.rdbuf() && halvern::platform::standard_output_is_terminal());
}

}  // namespace

void add_list_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("list", "List the entries of an archive, sorted by name");
    command->footer(kColumns);
    auto options = std::make_shared<ListOptions>();
    command->add_option("ARCHIVE", options->archive, "GRF or THOR archive")->required();
    command->add_flag("--header", options->header, "print the header line even into a file or pipe");
    command->callback([&chosen, options] {
        chosen = [options](std::ostream& out) -> halvern::common::Result<int> {
            auto opened = open_archive(options->archive);
            if (!opened) return halvern::common::fail(opened.error());
            auto entries = std::visit([](const auto& archive) { return listed(archive); }, *opened);
            // UTF-8 byte order is code point order.
            std::sort(entries.begin(), entries.end(), [](const ListedEntry& left, const ListedEntry& right) {
                return *left.name < *right.name;
            });
            if (wants_header(*options, out)) out << kHeader << '\n';
            for (const auto& entry : entries) out << entry.fields << '\t' << *entry.name << '\n';
            return 0;
        };
    });
}

}  // namespace patchtool
