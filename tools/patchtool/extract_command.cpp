// patchtool extract ARCHIVE NAME OUTFILE [--names CODEPAGE]: writes one entry's uncompressed content.

#include <memory>

#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/name_code_page.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace patchtool {

namespace {

struct ExtractOptions {
    std::filesystem::path archive;
    std::string name;
    std::filesystem::path destination;
    std::string names;
};

// The stored bytes of an encrypted GRF entry are no zlib stream until they are decrypted.
halvern::common::Status refuse_encrypted(const archive::grf::GrfArchive& grf, const std::string& name) {
    const auto entry = grf.get_entry(name);
    if (entry && entry->is_encrypted()) {
        return halvern::common::fail("the entry is encrypted (flags " + std::to_string(entry->flags) +
                                     ") and cannot be extracted");
    }
    return {};
}

halvern::common::Status refuse_encrypted(const archive::thor::ThorArchive&, const std::string&) { return {}; }

template <typename Archive>
halvern::common::Status extract(Archive& archive, const std::string& name,
                                const std::filesystem::path& destination) {
    TRY(refuse_encrypted(archive, name));
    return halvern::common::lift(archive.extract_file(name, destination));
}

halvern::common::Result<int> extract(const ExtractOptions& options) {
    auto names = TRY(NameCodePage::named(options.names));
    auto name = TRY(names.to_archive(options.name));
    auto opened = TRY(open_archive(options.archive));
    auto extracted =
        std::visit([&](auto& archive) { return extract(archive, name, options.destination); }, opened);
    if (!extracted) {
        return halvern::common::fail(extracted.error().context("Failed to extract '" + options.name +
                                                               "' from " + quoted(options.archive)));
    }
    return 0;
}

}  // namespace

void add_extract_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("extract", "Write the uncompressed content of one entry to a file");
    auto options = std::make_shared<ExtractOptions>();
    add_path_option(*command, "ARCHIVE", options->archive, "GRF or THOR archive")->required();
    command->add_option("NAME", options->name, "entry name, with backslash separators")->required();
    add_path_option(*command, "OUTFILE", options->destination, "file to write")->required();
    add_names_option(*command, options->names);
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream&) { return extract(*options); }; });
}

}  // namespace patchtool
