// patchtool verify-list --public-key KEY LIST [--patches DIR]: checks LIST against its signature LIST.sig
// and that it is UTF-8 with a sequence line and a digest on every entry, as the launcher requires; with
// DIR, also each patch file against its digest and size.

#include <memory>

#include <fmt/format.h>

#include "src/patcher/core/patch_list.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/signed_list.hpp"

namespace halvern::patchtool {

namespace {

using common::Status;

// The public key stays text until the command runs, so a malformed key fails in check_signature
// with exit status 1 rather than as a usage error.
struct VerifyListOptions {
    std::string public_key;
    std::filesystem::path list;
    // Empty when --patches is not given; check_digests then checks only that each entry has a
    // digest.
    std::filesystem::path patches;
};

// Verifies the whole file as read, byte-order mark included, which is what sign_and_write signed.
Status check_signature(const VerifyListOptions& options, const std::string& list) {
    auto key = TRY(common::with_context(crypto::parse_public_key(options.public_key), "Invalid public key"));
    const auto signature_file = signature_path(options.list);
    const auto signature = TRY(read_text_file(signature_file).and_then([&](const std::string& text) {
        return common::with_context(crypto::parse_signature(text),
                                    "Invalid signature in " + quoted(signature_file));
    }));
    if (!crypto::verify(list, signature, key))
        return common::fail("The patch list's signature does not match the public key");
    return {};
}

// The launcher reads a signed list as UTF-8, after its byte-order mark, and requires its sequence line.
Status check_text(std::string_view list) {
    if (const auto line = patcher::first_line_not_utf8(list))
        return common::fail(fmt::format("Line {} of the patch list is not valid UTF-8", *line));
    // A sequence line that find_sequence_line rejects fails through TRY; only an absent one comes
    // back empty and fails here.
    if (!TRY(patcher::find_sequence_line(list))) return common::fail("The patch list has no sequence line");
    return {};
}

Status check_digests(const VerifyListOptions& options, std::string_view list) {
    for (const auto& entry : patcher::parse_patch_list(list)) {
        if (!entry.sha256)
            return common::fail(
                fmt::format("Patch file '{}' has no digest in the patch list", entry.file_name));
        // Without a patches folder the loop still walks every entry, so a missing digest is
        // reported either way.
        if (options.patches.empty()) continue;
        const auto facts = TRY(patch_file_facts(options.patches, entry.file_name));
        // The size is compared only when the entry lists one, so an entry with a digest alone is
        // judged on its digest.
        if (facts.digest != *entry.sha256 || (entry.size && facts.size != *entry.size))
            return common::fail(
                fmt::format("Patch file '{}' does not match the patch list", entry.file_name));
    }
    return {};
}

common::Result<int> verify_list(const VerifyListOptions& options, std::ostream& out) {
    auto list = TRY(read_text_file(options.list));
    // The text checks look past the byte-order mark, while the signature check uses the whole
    // file.
    const std::string_view text = patcher::without_byte_order_mark(list);
    // The checks stop at the first failure, signature first, so an altered or unsigned list is
    // reported before its content is judged.
    if (auto checked =
            check_signature(options, list).and_then([&] { return check_text(text); }).and_then([&] {
                return check_digests(options, text);
            });
        !checked) {
        return common::fail(std::move(checked.error()));
    }
    out << "valid\n";
    return 0;
}

}  // namespace

void add_verify_list_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("verify-list", "Check a signed patch list as the launcher does");
    auto options = std::make_shared<VerifyListOptions>();
    command->add_option("--public-key", options->public_key, "the public key printed by keygen")->required();
    add_path_option(*command, "LIST", options->list, "patch list, with its signature beside it")->required();
    // Not required; left unset, the path stays empty, which check_digests reads as no folder
    // given.
    add_path_option(*command, "--patches", options->patches, "folder of the patch files, to check them too");
    command->callback(
        [&chosen, options] { chosen = [options](std::ostream& out) { return verify_list(*options, out); }; });
}

}  // namespace halvern::patchtool
