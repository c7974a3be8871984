/*
 * Converts text between UTF-8 and UTF-16 for Win32 calls, and turns system error codes into UTF-8
 * messages. Each conversion first asks the system for the output length, then converts into a
 * string of exactly that size. error_text builds on to_utf8, and last_error on error_text.
 */
#include "src/platform/windows/wide_text_windows.hpp"

#include <fmt/format.h>

namespace halvern::platform::windows {

std::wstring to_wide(std::string_view utf8) {
    // Empty input returns at once, because a zero size would make the length query fail instead of
    // answering zero.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // With a null buffer and a zero length the call returns the count of UTF-16 units needed.
    // Passing an explicit size means no terminating null is counted.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER makes the system allocate the text and store its address in buffer, hence
    // the cast of its address; LocalFree releases it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) return fmt::format("system error {}", code);
    std::wstring_view text(buffer, length);
    // Cuts the trailing line break, e.g. "Access is denied.\r\n" becomes "Access is denied.".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    std::string utf8 = to_utf8(text);
    ::LocalFree(buffer);
    return utf8;
}

common::Error last_error() { return common::Error(error_text(::GetLastError())); }

}  // namespace halvern::platform::windows
