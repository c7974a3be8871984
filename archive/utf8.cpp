/*
 * Checks, builds and converts UTF-8 text. Validation steps through the input one sequence at a
 * time: the lead byte gives the length, and a tightened range for the second byte excludes
 * overlong forms, surrogates and values past U+10FFFF. Both converters emit every character
 * through append_utf8, so their output is well-formed whenever the code points they pass are. The
 * lenient decoder keeps a small state of pending bytes and allowed bounds across the loop and
 * turns each malformed part into one U+FFFD.
 */
#include "archive/utf8.hpp"

#include <cstdint>

namespace archive {

namespace {

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence that starts with `lead`, 0 for a byte that cannot start one.
std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; leads from
    // 0xF5 up would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The allowed range of the byte after the lead, which rules out overlong forms, surrogates and values
// past U+10FFFF.
bool second_byte_allowed(std::uint8_t lead, std::uint8_t second) {
    // For example E0 80 80 would be an overlong NUL and ED A0 80 the surrogate U+D800; both fail
    // here.
    switch (lead) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return is_continuation(second);
    }
}

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_lead_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t position = 0;
    while (position < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[position]);
        const std::size_t length = sequence_length(lead);
        // A sequence cut off at the end fails here, which also keeps the indexing below in bounds.
        if (length == 0 || bytes.size() - position < length) return false;
        if (length > 1 && !second_byte_allowed(lead, static_cast<std::uint8_t>(bytes[position + 1])))
            return false;
        // Later bytes need only be continuation bytes, since the second byte alone settles
        // overlong forms, surrogates and range.
        for (std::size_t i = 2; i < length; ++i) {
            if (!is_continuation(static_cast<std::uint8_t>(bytes[position + i]))) return false;
        }
        position += length;
    }
    return true;
}

// The caller must keep code_point at most U+10FFFF; the last branch takes everything from U+10000
// on.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // For example U+20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::string utf8_from_utf16(std::u16string_view utf16) {
    std::string out;
    // One byte per unit is the least the output can take.
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char32_t unit = utf16[i];
        if (is_lead_surrogate(unit) && i + 1 < utf16.size() && is_trail_surrogate(utf16[i + 1])) {
            // The ++i consumes the trail unit; for example D83D DE00 gives 0x10000 + (0x3D << 10)
            // + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t{utf16[++i]} - 0xDC00));
        } else if (is_lead_surrogate(unit) || is_trail_surrogate(unit)) {
            append_utf8(out, kReplacementCharacter);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// The WHATWG UTF-8 decoder: each maximal invalid subpart becomes one U+FFFD.
std::string utf8_with_replacements(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // lower and upper bound the next byte. They narrow only for the byte right after E0, ED, F0 or
    // F4 and reset to 80 to BF once that byte is accepted.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                out += static_cast<char>(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                append_utf8(out, kReplacementCharacter);
            }
            continue;
        }
        // A byte outside the bounds ends the sequence: the part seen so far becomes a single
        // U+FFFD.
        if (byte < lower || byte > upper) {
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            append_utf8(out, kReplacementCharacter);
            // The loop then reads this byte again as a lead; for example E2 82 41 yields U+FFFD
            // and then "A".
            --i;  // the byte starts the next sequence
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            append_utf8(out, code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // A sequence still open at the end becomes one U+FFFD, so a trailing E2 82 yields a single
    // replacement.
    if (needed != 0) append_utf8(out, kReplacementCharacter);
    return out;
}

}  // namespace archive
