#pragma once

// Conversion between UTF-8 and the legacy character sets that servers and archives use, through the
// system's converter. Character sets are named the iconv way ("CP949", "SHIFT_JIS", "WINDOWS-1251",
// "GB18030", "ISO-8859-2", ...), names that also map to Windows code pages.

#include <string>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::platform {

// What decoding does with bytes that are not a valid sequence of the character set.
enum class InvalidBytes {
    // Each invalid byte becomes U+FFFD, as browsers decode text; decoding never fails on content.
    Replace,
    // An error naming the offset: for names that must convert back to the very same bytes.
    Fail,
};

// Converts bytes in the named character set to UTF-8. An unknown character set is an error.
common::Result<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset,
                                           InvalidBytes invalid = InvalidBytes::Replace);

// Converts UTF-8 to bytes in the named character set. Invalid UTF-8, and a character the set cannot
// represent, are errors: nothing is ever replaced, so a name never changes silently.
common::Result<std::string> encode_from_utf8(std::string_view utf8, std::string_view charset);

}  // namespace halvern::platform
