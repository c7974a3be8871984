#pragma once

// Entry names inside GRF and THOR archives are Windows-1252 bytes, decoded by the WHATWG table in
// which every byte maps to exactly one character, so that decoding and encoding again gives back the
// original bytes whatever code page the names were really written in.

#include <optional>
#include <string>
#include <string_view>

namespace archive {

// Bytes to UTF-8 text. Never fails.
std::string decode_windows1252(std::string_view bytes);

// UTF-8 text to bytes; nothing when the text holds a character outside the table or is not UTF-8.
std::optional<std::string> encode_windows1252(std::string_view text);

}  // namespace archive
