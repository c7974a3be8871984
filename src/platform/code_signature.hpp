#pragma once

// Whether a program file carries a valid code signature of a given publisher.

#include <filesystem>
#include <string>

#include "src/common/error.hpp"

namespace halvern::platform {

// Success when the file's embedded signature is intact, chains to a root the system trusts, is not
// revoked (checked where the system can reach the revocation servers), and its signing certificate names
// `organization` as its subject's organisation. Otherwise the reason: the system's (no signature, altered
// file, untrusted, distrusted or revoked publisher), or "The file is signed by '{}', not by '{}'". Shows
// no user interface.
common::Status verify_code_signature(const std::filesystem::path& file, const std::string& organization);

}  // namespace halvern::platform
