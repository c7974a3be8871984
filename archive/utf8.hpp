#pragma once

#include <string>
#include <string_view>

namespace archive {

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The bytes as well-formed UTF-8: each maximal invalid part becomes one U+FFFD, as the WHATWG decoder does.
std::string utf8_with_replacements(std::string_view bytes);

// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view utf16);

}  // namespace archive
