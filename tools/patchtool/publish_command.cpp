// patchtool publish --key NAME.key --patches DIR LIST FILE: adds the patch file DIR/FILE to LIST under the
// next index, then fills in the digests and signs the list as sign-list does. A missing LIST starts a
// new list.

#include <algorithm>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "src/patcher/core/patch_list.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/signed_list.hpp"

namespace halvern::patchtool {

namespace {

struct PublishOptions {
    SigningOptions signing;
    std::string file_name;
};

common::Result<std::string> current_list(const std::filesystem::path& path) {
    std::error_code code;
    if (!std::filesystem::exists(path, code) && !code) return std::string();
    return read_text_file(path);
}

common::Result<std::uint32_t> next_index(std::string_view list, const std::string& file_name) {
    // The name must come back from the list as it went in: one token, no white space.
    const auto alone = patcher::patch_list_lines("0 " + file_name);
    if (alone.size() != 1 || alone[0].tokens.size() != 2 || alone[0].entry.file_name != file_name)
        return common::fail(fmt::format("A patch file name cannot hold white space: '{}'", file_name));
    std::uint32_t highest = 0;
    for (const auto& line : patcher::patch_list_lines(patcher::without_byte_order_mark(list))) {
        if (line.entry.file_name == file_name)
            return common::fail(fmt::format("Patch file '{}' is listed already", file_name));
        highest = std::max(highest, line.entry.index);
    }
    if (highest == std::numeric_limits<std::uint32_t>::max())
        return common::fail("The patch list holds the highest index already");
    return highest + 1;
}

common::Result<int> publish(const PublishOptions& options, std::ostream& out) {
    auto list = TRY(current_list(options.signing.list));
    auto index = TRY(next_index(list, options.file_name));
    const std::string_view line_end = line_end_of(list);
    if (!list.empty() && !list.ends_with('\n')) list += line_end;
    list += fmt::format("{} {}{}", index, options.file_name, line_end);
    TRY(sign_and_write(options.signing, list));
    out << fmt::format("Published '{}' as patch {}\n", options.file_name, index);
    return 0;
}

}  // namespace

void add_publish_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand(
        "publish", "Add a patch file to a patch list under the next index and sign the list");
    auto options = std::make_shared<PublishOptions>();
    add_signing_options(*command, options->signing);
    command->add_option("FILE", options->file_name, "the patch file's name inside the patches folder")
        ->required();
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream& out) { return publish(*options, out); }; });
}

}  // namespace halvern::patchtool
