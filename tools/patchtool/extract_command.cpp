// patchtool extract ARCHIVE NAME OUTFILE: writes one entry's uncompressed content.

#include <memory>

#include "archive/binary_file.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace patchtool {

namespace {

struct ExtractOptions {
    std::filesystem::path archive;
    std::string name;
    std::filesystem::path destination;
};

archive::ArchiveResult<void> extract(archive::thor::ThorArchive& thor, const ExtractOptions& options) {
    return thor.extract_file(options.name, options.destination);
}

archive::ArchiveResult<void> extract(archive::grf::GrfArchive& grf, const ExtractOptions& options) {
    const auto entry = grf.get_entry(options.name);
    if (!entry) return archive::archive_failure(archive::EntryNotFound{});
    auto file = archive::OutputFile::create(options.destination);
    if (!file) return archive::archive_failure(file.error());
    auto inflated =
        archive::inflate_exact(grf.file().range_source(entry->offset, entry->size_compressed_aligned),
                               entry->size_compressed_aligned, file->sink(), entry->size);
    if (!inflated) return inflated;
    return file->close();
}

}  // namespace

void add_extract_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("extract", "Write the uncompressed content of one entry to a file");
    auto options = std::make_shared<ExtractOptions>();
    command->add_option("ARCHIVE", options->archive, "GRF or THOR archive")->required();
    command->add_option("NAME", options->name, "entry name, with backslash separators")->required();
    command->add_option("OUTFILE", options->destination, "file to write")->required();
    command->callback([&chosen, options] {
        chosen = [options](std::ostream&) -> halvern::common::Result<int> {
            auto opened = open_archive(options->archive);
            if (!opened) return halvern::common::fail(opened.error());
            auto extracted = std::visit([&](auto& archive) { return extract(archive, *options); }, *opened);
            if (!extracted) {
                return halvern::common::fail(archive_error(
                    extracted.error(),
                    "Failed to extract '" + options->name + "' from " + quoted(options->archive)));
            }
            return 0;
        };
    });
}

}  // namespace patchtool
