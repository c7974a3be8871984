#pragma once

// Turns the bytes of an HTTP text body into UTF-8 the way a browser would: by the charset of its content
// type, overridden by a byte-order mark, with U+FFFD for every byte sequence the charset cannot decode.

#include <string>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::patcher::transport {

// Decodes every encoding of the WHATWG Encoding Standard, by any of its labels: UTF-8, UTF-16 and
// windows-1252 (which also serves ISO-8859-1 and US-ASCII) here, the others through the platform's
// converter. No charset, or a label not in the standard, means UTF-8. The only error is a converter that
// lacks the character set.
common::Result<std::string> decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace halvern::patcher::transport
