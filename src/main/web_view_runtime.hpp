#pragma once

// The start-up step that makes sure the web view can be created before any window exists.

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"

namespace halvern::main {

// Finds a usable web view runtime, obtaining one first where the system lacks it. The error is shown
// in the fatal error box by the caller.
common::Status ensure_web_view_runtime(const config::PatcherConfiguration& configuration);

}  // namespace halvern::main
