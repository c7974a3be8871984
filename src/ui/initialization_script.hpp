#pragma once

// The script the launcher injects into every top-level document of its web view, before the page's own
// scripts: it gives the page `window.launcher` and turns each call on it into one message text.

#include <string_view>

namespace halvern::ui {

// ASCII, 1,318 bytes, beginning and ending with a line feed. Relies on the host's frozen `window.ipc`.
extern const std::string_view kInitializationScript;

}  // namespace halvern::ui
