#include "src/platform/webview_runtime.hpp"

#include <objbase.h>

#include "src/platform/windows/webview2/webview2_loader_windows.hpp"

namespace halvern::platform {

// The loader's own search, honouring WEBVIEW2_BROWSER_EXECUTABLE_FOLDER; the version text is not used.
bool webview_runtime_available() {
    const auto loader = windows::webview2::webview2_loader();
    if (!loader) return false;
    LPWSTR version = nullptr;
    const HRESULT result = (*loader)->get_available_browser_version_string(nullptr, &version);
    CoTaskMemFree(version);
    return SUCCEEDED(result);
}

}  // namespace halvern::platform
