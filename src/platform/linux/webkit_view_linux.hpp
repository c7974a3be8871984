#pragma once

// The web view on WebKitGTK, filling the launcher's top-level window.

#include <memory>

#include "src/platform/linux/top_level_window_linux.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::platform::linux_gtk {

// Keeps its data in `options.data_folder` and its cache in the user's cache folder, gives the top-level
// document the page bridge and `options.initialization_script`, and starts loading `options.start_url`.
// The web view must go before the window.
std::unique_ptr<WebView> create_webkit_view(TopLevelWindow& window, const WebViewOptions& options);

}  // namespace halvern::platform::linux_gtk
