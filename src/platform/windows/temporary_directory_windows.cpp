#include <windows.h>

#include <random>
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

std::string random_suffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kAlphabet[pick(source)];
    return suffix;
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

common::Result<std::filesystem::path> create_temporary_directory(const std::filesystem::path& parent) {
    // CreateDirectoryW fails when the name exists, so a name is never shared; a few tries find a free one.
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        const std::filesystem::path folder = parent / (".tmp" + random_suffix());
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        error = ::GetLastError();
    }
    return common::fail(windows::error_text(error));
}

}  // namespace halvern::platform
