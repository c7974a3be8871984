#include <windows.h>

#include <string>

#include "src/common/product.hpp"
#include "src/common/utf8_path.hpp"
#include "src/platform/environment.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/temporary_directory.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

common::Result<std::filesystem::path> executable_path() {
    // The call truncates silently to the buffer; a full buffer means try again with a larger one.
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return common::fail(windows::last_error());
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

void show_fatal_error(const std::string& message) {
    // MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST, with no owner window.
    constexpr UINT kFlags = MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST;
    ::MessageBoxW(nullptr, windows::to_wide("Error: " + message).c_str(),
                  windows::to_wide(product::kName).c_str(), kFlags);
}

// %LOCALAPPDATA%, or the temporary folder where it is not set; the same on every Windows version.
std::filesystem::path user_data_folder() {
    std::filesystem::path base;
    if (auto local = environment_variable("LOCALAPPDATA")) {
        base = common::path_from_utf8(*local);
    } else if (auto temporary = temp_directory()) {
        base = *temporary;
    }
    return base / kProductFolder;
}

std::filesystem::path web_view_data_folder() { return user_data_folder() / "WebView2_Win7"; }

}  // namespace halvern::platform
