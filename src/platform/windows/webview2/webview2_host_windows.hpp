#pragma once

// The web view on Microsoft WebView2, built into the launcher's top-level window.

#include <functional>
#include <memory>

#include "src/common/error.hpp"
#include "src/platform/window_shell.hpp"
#include "src/platform/windows/top_level_window_windows.hpp"

namespace halvern::platform::windows::webview2 {

// Replaces the engine's default browser arguments; nothing else is passed.
inline constexpr const wchar_t* kBrowserArguments =
    L"--autoplay-policy=no-user-gesture-required --disable-features=msWebOOUI,msPdfOOUI";
// The runtime version whose interfaces webview2_interfaces.hpp declares.
inline constexpr const wchar_t* kTargetBrowserVersion = L"105.0.1343.22";

// Runs the main thread's message loop until the condition holds; false when the loop was asked to end
// first (the end request stays queued for the outer loop).
using MessagePump = std::function<bool(const std::function<bool()>& done)>;

// Creates the environment (data folder and browser arguments of `options`; the runtime folder from the
// loader's own search, which honours WEBVIEW2_BROWSER_EXECUTABLE_FOLDER), then the controller on
// `window`, registers the page bridge and `options.initialization_script`, and starts loading
// `options.start_url`. WebView2 completes each step through the message loop, which `pump` runs
// meanwhile. The web view must go before the window.
common::Result<std::unique_ptr<WebView>> create_webview2(TopLevelWindow& window,
                                                         const WebViewOptions& options,
                                                         const MessagePump& pump);

}  // namespace halvern::platform::windows::webview2
