#pragma once

// What lets a downloaded installer run with administrator rights: the SHA-256 digest the configuration
// pins for it, or, where none is pinned, a valid code signature of a publisher the system trusts.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "src/common/error.hpp"

namespace halvern::webview2 {

using SignatureCheck = std::function<common::Status(const std::filesystem::path&)>;

// With `pinned_sha256` (Base64) the file's digest must equal it, and the signature is not looked at;
// without, `verify_signature` must accept the file. Errors: "The installer does not match its
// configured SHA-256 digest", "Cannot read the installer" or "The installer has no valid signature",
// with the reason as cause where there is one.
common::Status check_installer_trust(const std::filesystem::path& installer,
                                     const std::optional<std::string>& pinned_sha256,
                                     const SignatureCheck& verify_signature);

}  // namespace halvern::webview2
