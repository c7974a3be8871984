#pragma once

// The web view engine's own answer to whether a runtime it can use is present.

namespace halvern::platform {

// True when the engine's loader reports an available runtime. Selects nothing.
bool webview_runtime_available();

}  // namespace halvern::platform
