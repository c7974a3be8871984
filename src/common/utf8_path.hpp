#pragma once

// The one way between UTF-8 text and file system paths. The narrow-string constructor and `string()`
// use the ANSI code page on Windows, which cannot hold every name; these keep every character.

#include <filesystem>
#include <string>
#include <string_view>

namespace halvern::common {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace halvern::common
