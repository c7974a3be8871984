// patchtool list ARCHIVE [--names CODEPAGE] [--header]: one line per entry, sorted by name: offset, stored
// length, size, name. Removal marks and folder entries show "-" for the numbers; folder names end with a
// backslash. A header line comes first on a terminal or when asked for.

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "src/platform/terminal.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/name_code_page.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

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
std::vector<ListedEntry> listed(const archive::grf::GrfArchive& grf, const NameCodePage& names) {
    std::vector<ListedEntry> entries;
    for (const auto& entry : grf.entries()) {
        const std::string name = names.to_utf8(entry.relative_path);
        if (entry.is_folder()) {
            entries.push_back({name + '\\', kNoNumbers});
        } else {
            entries.push_back({name, numbers(entry.offset, entry.size_compressed_aligned, entry.size)});
        }
    }
    return entries;
}

std::vector<ListedEntry> listed(const archive::thor::ThorArchive& thor, const NameCodePage& names) {
    std::vector<ListedEntry> entries;
    for (const auto& [name, entry] : thor.entries()) {
        entries.push_back(
            {names.to_utf8(name),
             entry.is_removed ? kNoNumbers : numbers(entry.offset, entry.size_compressed, entry.size)});
    }
    return entries;
}

constexpr const char* kHeader = "offset\tstored\tsize\tname";

constexpr const char* kColumns = R"(Columns, tab-separated, one line per entry:
  offset  where the entry's stored bytes start in the archive ("-" for a removal mark or a folder)
  stored  how many bytes the entry takes in the archive, compressed (GRF: with its padding)
  size    the entry's length once extracted
  name    the entry's name, folders separated (and folder entries ended) by backslashes
A header line naming the columns comes first when the output is a terminal, or with --header.)";

struct ListOptions {
    std::filesystem::path archive;
    std::string names;
    bool header = false;
};

// A person reading the list gets the header; a script reading a pipe gets the entries alone.
bool wants_header(const ListOptions& options, const std::ostream& out) {
    return options.header || (out.rdbuf() == std::cout.rdbuf() && platform::standard_output_is_terminal());
}

common::Result<int> list(const ListOptions& options, std::ostream& out) {
    auto names = TRY(NameCodePage::named(options.names));
    auto opened = TRY(open_archive(options.archive));
    auto entries = std::visit([&](const auto& archive) { return listed(archive, names); }, opened);
    // UTF-8 byte order is code point order.
    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& left, const ListedEntry& right) { return left.name < right.name; });
    if (wants_header(options, out)) out << kHeader << '\n';
    for (const auto& entry : entries) out << entry.fields << '\t' << entry.name << '\n';
    return 0;
}

}  // namespace

void add_list_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("list", "List the entries of an archive, sorted by name");
    auto options = std::make_shared<ListOptions>();
    add_path_option(*command, "ARCHIVE", options->archive, "GRF or THOR archive")->required();
    add_names_option(*command, options->names);
    command->add_flag("--header", options->header, "print the header line even into a file or pipe");
    command->footer(kColumns);
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream& out) { return list(*options, out); }; });
}

}  // namespace halvern::patchtool
