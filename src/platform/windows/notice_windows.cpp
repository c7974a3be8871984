/*
 * Shows an informational message box with no owner window, brought to the foreground and kept
 * above other windows, until OK is pressed.
 */
#include <windows.h>

#include "src/platform/notice.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

void show_notice(const std::string& caption, const std::string& text) {
    ::MessageBoxW(nullptr, windows::to_wide(text).c_str(), windows::to_wide(caption).c_str(),
                  MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace halvern::platform
