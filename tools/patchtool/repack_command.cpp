// patchtool repack GRF: writes a GRF archive anew without the holes that updates in place left, keeping
// its version and every entry's bytes and record.

#include <memory>

#include "src/patcher/apply/apply_patch.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/written_archive.hpp"

namespace halvern::patchtool {

namespace {

common::Result<int> repack(const std::filesystem::path& path, std::ostream& out) {
    // THOR patches and 1.x archives are refused with the tool's own words.
    TRY(open_grf_archive(path));
    auto sizes = patcher::rewrite_grf(path, std::nullopt);
    if (!sizes) return common::fail(std::move(sizes.error()).context("Failed to repack " + quoted(path)));
    const std::uint64_t reclaimed = sizes->before > sizes->after ? sizes->before - sizes->after : 0;
    out << "Reclaimed " << counted(reclaimed, "byte", "bytes") << " (" << share_of(reclaimed, sizes->before)
        << "); " << quoted(path) << " is now " << counted(sizes->after, "byte", "bytes") << '\n';
    return 0;
}

}  // namespace

void add_repack_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand(
        "repack", "Write a GRF archive anew without the space that replaced entries left unused");
    auto path = std::make_shared<std::filesystem::path>();
    add_path_option(*command, "GRF", *path, "GRF archive, rewritten through its backup")->required();
    command->callback([&chosen, path] { chosen = [path](std::ostream& out) { return repack(*path, out); }; });
}

}  // namespace halvern::patchtool
