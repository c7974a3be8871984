// Stand-in until the web view loader is built: the loader reports no runtime.

#include "src/platform/webview_runtime.hpp"

namespace halvern::platform {

bool webview_runtime_available() { return false; }

}  // namespace halvern::platform
