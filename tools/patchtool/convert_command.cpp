// patchtool convert --version 0x200|0x300 GRF: writes a GRF archive anew in the other version, keeping
// every entry's bytes and record. An archive already of that version is left as it is: `repack` is the
// command that rewrites it.

#include <fmt/format.h>

#include <map>
#include <memory>

#include "archive/grf/version_limit.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/written_archive.hpp"

namespace halvern::patchtool {

namespace {

const std::map<std::string, std::uint32_t> kVersions = {{"0x200", archive::grf::kVersion200},
                                                        {"0x300", archive::grf::kVersion300}};

struct ConvertArguments {
    std::filesystem::path archive;
    std::uint32_t version = archive::grf::kVersion300;
};

std::string version_text(std::uint32_t version) { return fmt::format("0x{:x}", version); }

// The version of the GRF archive at `path`, which is closed again so that it can be rewritten.
common::Result<std::uint32_t> version_of(const std::filesystem::path& path) {
    return TRY(open_grf_archive(path)).version();
}

common::Result<int> convert(const ConvertArguments& arguments, std::ostream& out) {
    const auto& path = arguments.archive;
    if (TRY(version_of(path)) == arguments.version) {
        out << quoted(path) << " is version " << version_text(arguments.version)
            << " already; nothing changed\n";
        return 0;
    }
    auto sizes = patcher::rewrite_grf(path, arguments.version);
    if (!sizes) {
        return common::fail(std::move(sizes.error())
                                .context(fmt::format("Failed to convert {} to version {}", quoted(path),
                                                     version_text(arguments.version))));
    }
    out << "Converted " << quoted(path) << " to version " << version_text(arguments.version) << "; it is now "
        << counted(sizes->after, "byte", "bytes") << '\n';
    return 0;
}

}  // namespace

void add_convert_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("convert", "Write a GRF archive anew in another version");
    auto arguments = std::make_shared<ConvertArguments>();
    add_path_option(*command, "GRF", arguments->archive, "GRF archive, rewritten through its backup")
        ->required();
    command->add_option("--version", arguments->version, "the version to write: 0x200 or 0x300 (past 4 GiB)")
        ->required()
        ->transform(CLI::CheckedTransformer(kVersions));
    command->callback([&chosen, arguments] {
        chosen = [arguments](std::ostream& out) { return convert(*arguments, out); };
    });
}

}  // namespace halvern::patchtool
