#pragma once

// What the signing subcommands share: the key file, the digests of a patch list's files, and the list
// written beside its detached signature.

#include <filesystem>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "src/common/error.hpp"
#include "src/crypto/ed25519.hpp"
#include "src/crypto/sha256.hpp"

namespace patchtool {

// "<list>.sig", where the launcher looks for a list's signature.
std::filesystem::path signature_path(const std::filesystem::path& list);

halvern::common::Result<halvern::crypto::SecretKey> read_key_file(const std::filesystem::path& path);

halvern::common::Result<std::string> read_text_file(const std::filesystem::path& path);

// The digest of a listed patch file, read from the folder of patches.
halvern::common::Result<halvern::crypto::Sha256Digest> patch_file_digest(const std::filesystem::path& patches,
                                                                         const std::string& file_name);

// The list with the digest token of every entry filled in or refreshed from the files in `patches`; all
// other bytes stay as they are.
halvern::common::Result<std::string> with_digests(std::string_view list,
                                                  const std::filesystem::path& patches);

// What the commands that sign a list are given.
struct SigningOptions {
    std::filesystem::path key;
    std::filesystem::path patches;
    std::filesystem::path list;
};

void add_signing_options(CLI::App& command, SigningOptions& options);

// Fills in the digests of `list` from the patches folder, then writes it to the list's path and its
// signature beside it, each file replaced whole. Nothing is written when a key or a patch file cannot be
// read.
halvern::common::Status sign_and_write(const SigningOptions& options, std::string_view list);

}  // namespace patchtool
