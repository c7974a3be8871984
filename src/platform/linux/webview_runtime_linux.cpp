#include "src/platform/webview_runtime.hpp"

namespace halvern::platform {

// The Linux build links its web view engine (WebKitGTK), so a runtime is always there.
bool webview_runtime_available() { return true; }

}  // namespace halvern::platform
