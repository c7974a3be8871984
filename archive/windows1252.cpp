#include "archive/windows1252.hpp"

#include "archive/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace archive {

namespace {

// Code points of the bytes 0x80 to 0x9F; every other byte is its own code point.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t code_point_of(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char32_t{byte};
}

std::optional<unsigned char> byte_of(char32_t code_point) {
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
        return static_cast<unsigned char>(code_point);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == code_point) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

// Reads one UTF-8 character of at most three bytes (the table holds nothing beyond U+FFFF).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || pos + length > text.size()) return std::nullopt;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    const char32_t minimum = length == 1 ? 0 : length == 2 ? 0x80 : 0x800;
    if (cp < minimum) return std::nullopt;
    pos += length;
    return cp;
}

}  // namespace

std::string decode_windows1252(std::string_view bytes) {
    // Names are nearly always ASCII, which decodes to itself: copied whole up to the first byte that is not.
    const auto first_high = std::find_if(bytes.begin(), bytes.end(),
                                         [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
    std::string text;
    text.reserve(bytes.size());
    text.append(bytes.begin(), first_high);
    for (auto byte = first_high; byte != bytes.end(); ++byte) {
        append_utf8(text, code_point_of(static_cast<unsigned char>(*byte)));
    }
    return text;
}

std::optional<std::string> encode_windows1252(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = next_code_point(text, pos);
        if (!cp) return std::nullopt;
        const auto byte = byte_of(*cp);
        if (!byte) return std::nullopt;
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

}  // namespace archive
