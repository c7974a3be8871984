#pragma once

// UTF-16 for the Win32 calls, and the system's own texts of its error codes.

#include <windows.h>

#include <string>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::platform::windows {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

// The system's text for an error code, without the trailing line break.
std::string error_text(DWORD code);
// An error made of `GetLastError`'s text.
common::Error last_error();

}  // namespace halvern::platform::windows
