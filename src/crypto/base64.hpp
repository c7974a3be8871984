#pragma once

// Base64 with the standard alphabet and padding (RFC 4648, section 4).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvern::crypto {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// The decoded bytes, or nothing when `text` is not strict Base64 (wrong characters, missing or misplaced
// padding, white space).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace halvern::crypto
