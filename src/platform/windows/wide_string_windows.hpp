#pragma once

// Text handed to and taken from Windows: UTF-8 inside the launcher, UTF-16 at the system's interfaces.

#include <string>
#include <string_view>

namespace halvern::platform::windows {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring to_wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace halvern::platform::windows
