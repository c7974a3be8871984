// Stands in for the web view runtime's installer in the launcher's tests under Wine: it leaves what an
// installed runtime leaves, a version folder holding the runtime's marker under the per-user install root,
// and ends with 0.

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "src/common/utf8_path.hpp"
#include "src/webview2/runtime_detection.hpp"
#include "src/webview2/runtime_version.hpp"

int main() {
    using halvern::common::path_from_utf8;
    wchar_t root[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", root, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    const auto folder = std::filesystem::path(root) / L"Microsoft" / L"EdgeWebView" / L"Application" /
                        path_from_utf8(halvern::webview2::RUNTIME_VERSION);
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return 1;
    std::ofstream(folder / path_from_utf8(halvern::webview2::kRuntimeMarker)) << "runtime";
    return 0;
}
