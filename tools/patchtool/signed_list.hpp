#pragma once

// What the signing subcommands share: the key file, the digests of a patch list's files, and the list
// written beside its detached signature.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "src/common/error.hpp"
#include "src/crypto/ed25519.hpp"
#include "src/crypto/sha256.hpp"

namespace halvern::patchtool {

// "<list>.sig", where the launcher looks for a list's signature.
std::filesystem::path signature_path(const std::filesystem::path& list);

common::Result<crypto::SecretKey> read_key_file(const std::filesystem::path& path);

common::Result<std::string> read_text_file(const std::filesystem::path& path);

// What the list says of a patch file: its digest and its length.
struct PatchFileFacts {
    crypto::Sha256Digest digest;
    std::uint64_t size = 0;
};

// The facts of a listed patch file, read once from the folder of patches.
common::Result<PatchFileFacts> patch_file_facts(const std::filesystem::path& patches,
                                                const std::string& file_name);

// The line ending a list uses: CR LF when it holds one, LF otherwise.
std::string_view line_end_of(std::string_view list);

// The list (without byte-order mark) with the digest and size tokens of every entry filled in or refreshed
// from the files in `patches`, written right after the file name; all other bytes stay as they are.
common::Result<std::string> with_file_facts(std::string_view list, const std::filesystem::path& patches);

// The list (without byte-order mark) with the number of its sequence line increased by one, or, without
// one, a line "#sequence 1" put first. Errors: a sequence line that is malformed, repeated or at its
// highest number.
common::Result<std::string> with_next_sequence(std::string_view list);

// What the commands that sign a list are given.
struct SigningOptions {
    std::filesystem::path key;
    std::filesystem::path patches;
    std::filesystem::path list;
};

void add_signing_options(CLI::App& command, SigningOptions& options);

// Refuses a list that is not UTF-8, fills in the digests and sizes of `list` from the patches folder and
// increases its sequence, then writes it to the list's path and its signature beside it, each file
// replaced whole. Nothing is written when the list, a key or a patch file cannot be read.
common::Status sign_and_write(const SigningOptions& options, std::string_view list);

}  // namespace halvern::patchtool
