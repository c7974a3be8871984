/*
 * Turns Win32 error codes and HRESULTs into errors that carry the system's message text in UTF-8,
 * with a hexadecimal form when the system has no text.
 */
#include "src/platform/windows/system_error_windows.hpp"

#include <fmt/format.h>

#include "src/platform/windows/wide_string_windows.hpp"

namespace halvern::platform::windows {

common::Error windows_error(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When FormatMessageW fails, length is 0 and buffer stays null, which gives empty text.
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    LocalFree(buffer);
    // Strips the trailing line break and spaces the system appends.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // For example, code 0x1234 with no system text gives "error 0x00001234".
    if (text.empty()) return common::Error(fmt::format("error 0x{:08X}", static_cast<unsigned long>(code)));
    return common::Error(to_utf8(text));
}

// The HRESULT's bits reach FormatMessageW unchanged.
common::Error hresult_error(HRESULT result) { return windows_error(static_cast<DWORD>(result)); }

common::Error last_error() { return windows_error(GetLastError()); }

}  // namespace halvern::platform::windows
