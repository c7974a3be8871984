#pragma once

// Turns the bytes of an HTTP text body into UTF-8 the way a browser would: by the charset of its content
// type, overridden by a byte-order mark, with U+FFFD for every byte sequence the charset cannot decode.

#include <string>
#include <string_view>

namespace halvern::patcher {

// Decodes UTF-8, UTF-16LE, UTF-16BE and windows-1252 (which also serves ISO-8859-1 and US-ASCII, as in
// the WHATWG Encoding Standard). No charset, or one not known here, means UTF-8.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace halvern::patcher
