#pragma once

// The one way between UTF-8 text and file system paths. The narrow-string constructor and `string()`
// use the ANSI code page on Windows, which cannot hold every name; these keep every character.

#include <filesystem>
#include <string>
#include <string_view>

#include "archive/utf8.hpp"

namespace halvern::common {

// Never fails. On Windows text that is not valid UTF-8 has U+FFFD in place of each invalid part (the
// library's own conversion would throw); on Linux the bytes are the name as they are.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
    if (!archive::is_valid_utf8(utf8)) {
        const std::string valid = archive::utf8_with_replacements(utf8);
        return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
    }
#endif
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Never fails. A Windows name need not be valid UTF-16: an unpaired surrogate becomes U+FFFD (the
// library's own conversion would throw). A Linux name's bytes are taken as they are.
inline std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& native = path.native();
    return archive::utf8_from_utf16(std::u16string(native.begin(), native.end()));
#else
    return path.native();
#endif
}

}  // namespace halvern::common
