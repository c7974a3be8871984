// patchtool verify-list --public-key KEY LIST [--patches DIR]: checks LIST against its signature LIST.sig
// and that every entry carries a digest, as the launcher does; with DIR, also each patch file against its
// digest.

#include <memory>

#include <fmt/format.h>

#include "src/patcher/core/patch_list.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/signed_list.hpp"

namespace patchtool {

namespace {

using halvern::common::Status;

struct VerifyListOptions {
    std::string public_key;
    std::filesystem::path list;
    std::filesystem::path patches;
};

Status check_signature(const VerifyListOptions& options, const std::string& list) {
    auto key = TRY(halvern::common::with_context(halvern::crypto::parse_public_key(options.public_key),
                                                 "Invalid public key"));
    const auto signature_file = signature_path(options.list);
    const auto signature = TRY(read_text_file(signature_file).and_then([&](const std::string& text) {
        return halvern::common::with_context(halvern::crypto::parse_signature(text),
                                             "Invalid signature in " + quoted(signature_file));
    }));
    if (!halvern::crypto::verify(list, signature, key))
        return halvern::common::fail("The patch list's signature does not match the public key");
    return {};
}

Status check_digests(const VerifyListOptions& options, const std::string& list) {
    for (const auto& entry : halvern::patcher::parse_patch_list(list)) {
        if (!entry.sha256)
            return halvern::common::fail(
                fmt::format("Patch file '{}' has no digest in the patch list", entry.file_name));
        if (options.patches.empty()) continue;
        auto digest = TRY(patch_file_digest(options.patches, entry.file_name));
        if (digest != *entry.sha256)
            return halvern::common::fail(
                fmt::format("Patch file '{}' does not match the patch list", entry.file_name));
    }
    return {};
}

halvern::common::Result<int> verify_list(const VerifyListOptions& options, std::ostream& out) {
    auto list = TRY(read_text_file(options.list));
    if (auto checked = check_signature(options, list).and_then([&] { return check_digests(options, list); });
        !checked) {
        return halvern::common::fail(std::move(checked.error()));
    }
    out << "valid\n";
    return 0;
}

}  // namespace

void add_verify_list_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("verify-list", "Check a signed patch list as the launcher does");
    auto options = std::make_shared<VerifyListOptions>();
    command->add_option("--public-key", options->public_key, "the public key printed by keygen")->required();
    command->add_option("LIST", options->list, "patch list, with its signature beside it")->required();
    command->add_option("--patches", options->patches, "folder of the patch files, to check them too");
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream& out) { return verify_list(*options, out); }; });
}

}  // namespace patchtool
