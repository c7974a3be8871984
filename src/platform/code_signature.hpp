#pragma once

// Whether a program file carries a valid code signature of a publisher the system trusts.

#include <filesystem>

#include "src/common/error.hpp"

namespace halvern::platform {

// Success when the file's embedded signature is intact and chains to a trusted root; otherwise the
// system's reason (no signature, altered file, untrusted or distrusted publisher). Shows no user interface.
common::Status verify_code_signature(const std::filesystem::path& file);

}  // namespace halvern::platform
