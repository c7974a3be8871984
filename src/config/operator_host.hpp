#pragma once

#include <string_view>

namespace halvern::config {

// The operator's patch host, used by the embedded default configuration for the launcher page and
// the patch server. An operator shipping the launcher without a configuration file changes this.
inline constexpr std::string_view kOperatorPatchHost = "patch.halvern.example";

// The operator's public key for signed patch lists (the line `patchtool keygen` prints), which the
// embedded default configuration uses as `patching.public_key`. Empty, the embedded default accepts
// unsigned patch lists, and anyone between a player and the patch host can replace game files: an
// operator shipping the launcher without a configuration file sets it to lock the launcher to their key.
inline constexpr std::string_view kOperatorPublicKey = "";

}  // namespace halvern::config
