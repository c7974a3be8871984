// patchtool extract ARCHIVE NAME OUTFILE [--names CODEPAGE]: writes one entry's uncompressed content.

#include <memory>

#include "archive/binary_file.hpp"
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

halvern::common::Status extract(archive::thor::ThorArchive& thor, const std::string& name,
                                const std::filesystem::path& destination) {
    TRY(halvern::common::lift(thor.extract_file(name, destination)));
    return {};
}

archive::ArchiveResult<void> inflate_entry(archive::grf::GrfArchive& grf,
                                           const archive::grf::GrfFileEntry& entry,
                                           const std::filesystem::path& destination) {
    auto file = TRY(archive::OutputFile::create(destination));
    auto inflated =
        archive::inflate_exact(grf.file().range_source(entry.offset, entry.size_compressed_aligned),
                               entry.size_compressed_aligned, file.sink(), entry.size);
    if (!inflated) return inflated;
    return file.close();
}

halvern::common::Status extract(archive::grf::GrfArchive& grf, const std::string& name,
                                const std::filesystem::path& destination) {
    const auto entry = grf.get_entry(name);
    if (!entry) return halvern::common::fail(archive_error(archive::EntryNotFound{}));
    // The stored bytes of an encrypted entry are no zlib stream until they are decrypted.
    if (entry->is_encrypted()) {
        return halvern::common::fail("the entry is encrypted (flags " + std::to_string(entry->flags) +
                                     ") and cannot be extracted");
    }
    TRY(halvern::common::lift(inflate_entry(grf, *entry, destination)));
    return {};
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
    command->add_option("ARCHIVE", options->archive, "GRF or THOR archive")->required();
    command->add_option("NAME", options->name, "entry name, with backslash separators")->required();
    command->add_option("OUTFILE", options->destination, "file to write")->required();
    add_names_option(*command, options->names);
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream&) { return extract(*options); }; });
}

}  // namespace patchtool
