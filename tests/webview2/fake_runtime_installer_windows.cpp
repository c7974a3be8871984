// Stands in for the web view runtime's installer in the launcher's tests under Wine: it leaves what an
// installed runtime leaves, a version folder holding msedgewebview2.exe under the per-user install root,
// and ends with 0.

#include <windows.h>

#include <filesystem>
#include <fstream>

int main() {
    wchar_t root[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", root, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    const auto folder =
        std::filesystem::path(root) / L"Microsoft" / L"EdgeWebView" / L"Application" / L"109.0.1518.140";
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return 1;
    std::ofstream(folder / L"msedgewebview2.exe") << "runtime";
    return 0;
}
