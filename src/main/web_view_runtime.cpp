#include "src/main/web_view_runtime.hpp"

namespace halvern::main {

// WebKitGTK is linked into the launcher: there is nothing to find or install.
common::Status ensure_web_view_runtime(const config::PatcherConfiguration&) { return {}; }

}  // namespace halvern::main
