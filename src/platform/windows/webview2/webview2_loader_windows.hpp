#pragma once

// WebView2Loader.dll, loaded at run time from the executable's folder so that no SDK import library is
// needed. It stays loaded until the process ends: the environments it creates run code from it.

#include "src/common/error.hpp"
#include "src/platform/windows/webview2/webview2_interfaces.hpp"

namespace halvern::platform::windows::webview2 {

struct WebView2Loader {
    using CreateEnvironmentWithOptions = HRESULT(STDMETHODCALLTYPE*)(
        PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
    using GetAvailableBrowserVersionString = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browserExecutableFolder,
                                                                         LPWSTR* versionInfo);

    CreateEnvironmentWithOptions create_environment_with_options = nullptr;
    GetAvailableBrowserVersionString get_available_browser_version_string = nullptr;
};

inline constexpr const wchar_t* kLoaderFileName = L"WebView2Loader.dll";

// The loader beside the executable with its two entry points; loaded on the first call, from any thread.
// Errors name the file and give the system's reason.
common::Result<const WebView2Loader*> webview2_loader();

}  // namespace halvern::platform::windows::webview2
