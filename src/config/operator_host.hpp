#pragma once

#include <string_view>

namespace halvern::config {

// The operator's patch host, used by the embedded default configuration for the launcher page and
// the patch server. An operator shipping the launcher without a configuration file changes this.
inline constexpr std::string_view kOperatorPatchHost = "patch.halvern.example";

}  // namespace halvern::config
