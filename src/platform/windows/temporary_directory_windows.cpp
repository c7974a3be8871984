#include <windows.h>

#include <string>

#include "src/platform/temporary_directory.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11, and Windows 10 updated) gives SYSTEM processes a private folder; older
// systems have only GetTempPathW.
GetTempPathFunction temp_path_function() {
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
        if (FARPROC newer = ::GetProcAddress(kernel, "GetTempPath2W"))
            return reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void*>(newer));
    }
    return ::GetTempPathW;
}

}  // namespace

common::Result<std::filesystem::path> temp_directory() {
    const GetTempPathFunction get_temp_path = temp_path_function();
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = get_temp_path(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return common::fail(windows::last_error());
    return std::filesystem::path(std::wstring(buffer, length));
}

// The temporary directory is the user's own on Windows (under the profile, or private to SYSTEM).
common::Result<std::filesystem::path> user_runtime_directory() { return temp_directory(); }

}  // namespace halvern::platform
