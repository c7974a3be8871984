/*
 * Decodes an HTTP body to UTF-8 in a fixed order. A byte-order mark is taken off first and decides
 * the encoding; failing that, the content type's charset label is looked up in a table of WHATWG
 * labels, and an unknown or absent label means UTF-8. The chosen decoder then runs over the
 * remaining bytes. UTF-8 and UTF-16 are decoded here with U+FFFD for bad input, and windows-1252
 * is handed to the archive library.
 */
#include "src/patcher/core/text_decoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "archive/utf8.hpp"
#include "archive/windows1252.hpp"

namespace halvern::patcher {
namespace {

using archive::append_utf8;

enum class Encoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

constexpr char32_t kReplacement = 0xFFFD;

// Only A–Z are lowered, whatever the locale, as labels and parameter names are ASCII.
std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower;
}

std::string_view trim_http_whitespace(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\r\n\f";
    auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    // The first and last non-whitespace characters bound the result; text made only of whitespace
    // yields an empty view.
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// The value of the charset parameter of a content type, unquoted.
std::optional<std::string> charset_parameter(std::string_view content_type) {
    // Walks each ';'-separated parameter after the media type, and the first one named charset
    // wins. For example, `text/plain; Charset="UTF-16"` gives UTF-16.
    std::size_t separator = content_type.find(';');
    while (separator != std::string_view::npos) {
        content_type.remove_prefix(separator + 1);
        separator = content_type.find(';');
        std::string_view parameter = content_type.substr(0, separator);
        std::size_t equals = parameter.find('=');
        // A parameter without '=' is skipped; `separator` already points past it, so the loop
        // moves on.
        if (equals == std::string_view::npos) continue;
        if (ascii_lowercase(trim_http_whitespace(parameter.substr(0, equals))) != "charset") continue;
        std::string_view value = trim_http_whitespace(parameter.substr(equals + 1));
        // Quotes come off only when both ends have one; a lone quote stays in the value and then
        // matches no label.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// The labels of the WHATWG Encoding Standard for the encodings decoded here.
std::optional<Encoding> encoding_for_label(std::string_view label) {
    static constexpr std::array<std::pair<std::string_view, Encoding>, 33> kLabels{{
        {"unicode-1-1-utf-8", Encoding::Utf8},
        {"unicode11utf8", Encoding::Utf8},
        {"unicode20utf8", Encoding::Utf8},
        {"utf-8", Encoding::Utf8},
        {"utf8", Encoding::Utf8},
        {"x-unicode20utf8", Encoding::Utf8},
        {"unicodefffe", Encoding::Utf16Be},
        {"utf-16be", Encoding::Utf16Be},
        {"csunicode", Encoding::Utf16Le},
        {"iso-10646-ucs-2", Encoding::Utf16Le},
        {"ucs-2", Encoding::Utf16Le},
        {"unicode", Encoding::Utf16Le},
        {"unicodefeff", Encoding::Utf16Le},
        {"utf-16", Encoding::Utf16Le},
        {"utf-16le", Encoding::Utf16Le},
        {"ansi_x3.4-1968", Encoding::Windows1252},
        {"ascii", Encoding::Windows1252},
        {"cp1252", Encoding::Windows1252},
        {"cp819", Encoding::Windows1252},
        {"csisolatin1", Encoding::Windows1252},
        {"ibm819", Encoding::Windows1252},
        {"iso-8859-1", Encoding::Windows1252},
        {"iso-ir-100", Encoding::Windows1252},
        {"iso8859-1", Encoding::Windows1252},
        {"iso88591", Encoding::Windows1252},
        {"iso_8859-1", Encoding::Windows1252},
        {"iso_8859-1:1987", Encoding::Windows1252},
        {"l1", Encoding::Windows1252},
        {"latin1", Encoding::Windows1252},
        {"us-ascii", Encoding::Windows1252},
        {"windows-1252", Encoding::Windows1252},
        {"x-cp1252", Encoding::Windows1252},
        {"csascii", Encoding::Windows1252},
    }};
    // The label is trimmed and lowercased, so " UTF-8 " finds "utf-8"; the search is a linear scan
    // of the 33 entries.
    const std::string wanted = ascii_lowercase(trim_http_whitespace(label));
    for (const auto& [name, encoding] : kLabels) {
        if (name == wanted) return encoding;
    }
    return std::nullopt;
}

// A byte-order mark decides the encoding and is dropped from the text.
std::optional<Encoding> take_byte_order_mark(std::string_view& body) {
    // Three distinct prefixes are checked; the first one found is removed from `body`, which the
    // caller sees.
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
        return Encoding::Utf8;
    }
    if (body.starts_with("\xFF\xFE")) {
        body.remove_prefix(2);
        return Encoding::Utf16Le;
    }
    if (body.starts_with("\xFE\xFF")) {
        body.remove_prefix(2);
        return Encoding::Utf16Be;
    }
    return std::nullopt;
}

// The WHATWG UTF-8 decoder: each maximal invalid subpart becomes one U+FFFD.
std::string decode_utf8(std::string_view bytes) {
    // The decoder holds a partial code point, how many continuation bytes it needs and has seen,
    // and the allowed range for the next continuation byte.
    std::string out;
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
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
                // After 0xE0 the next byte must be at least 0xA0, which rejects overlong forms.
                // After 0xED it must be at most 0x9F, which keeps out the surrogates.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // After 0xF0 the next byte must be at least 0x90, which rejects overlong forms.
                // After 0xF4 it must be at most 0x8F, which keeps the result at or below U+10FFFF.
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                append_utf8(out, kReplacement);
            }
            continue;
        }
        // A byte outside the allowed range ends the partial sequence with a single U+FFFD, and
        // that byte is read again as a possible lead. For example, E2 82 41 gives U+FFFD then 'A'.
        if (byte < lower || byte > upper) {
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            append_utf8(out, kReplacement);
            --i;  // the byte starts the next sequence
            continue;
        }
        // Only the first continuation byte has a narrowed range; later ones are back to 0x80–0xBF.
        lower = 0x80;
        upper = 0xBF;
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, 'é'.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            append_utf8(out, code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // A sequence cut off by the end of the input gives one U+FFFD.
    if (needed != 0) append_utf8(out, kReplacement);
    return out;
}

bool is_lead_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Unpaired surrogates and a dangling odd byte become U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    std::optional<char32_t> lead;
    // Only whole two-byte units are read here; an odd last byte is reported after the loop.
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t first = static_cast<unsigned char>(bytes[2 * i]);
        const char32_t second = static_cast<unsigned char>(bytes[2 * i + 1]);
        // For example, the little-endian bytes 3D D8 give 0xD83D.
        const char32_t unit = big_endian ? (first << 8) | second : (second << 8) | first;
        if (lead && is_trail_surrogate(unit)) {
            // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((*lead - 0xD800) << 10) + (unit - 0xDC00));
            lead.reset();
            continue;
        }
        // A lead that is not followed by a trail becomes U+FFFD. The current unit is still
        // decoded, and it may itself start a new pair.
        if (lead) {
            append_utf8(out, kReplacement);
            lead.reset();
        }
        if (is_lead_surrogate(unit)) {
            lead = unit;
        } else {
            append_utf8(out, is_trail_surrogate(unit) ? kReplacement : unit);
        }
    }
    // A lead left at the end and an odd trailing byte can both be present; they share a single
    // U+FFFD.
    if (lead || bytes.size() % 2 != 0) append_utf8(out, kReplacement);
    return out;
}

}  // namespace

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    // A byte-order mark wins over any charset, and it is removed even when it matches the charset.
    std::optional<Encoding> encoding = take_byte_order_mark(body);
    if (!encoding) {
        std::optional<std::string> charset = charset_parameter(content_type);
        // An unknown label means UTF-8, the same as no charset at all.
        encoding = charset ? encoding_for_label(*charset).value_or(Encoding::Utf8) : Encoding::Utf8;
    }
    switch (*encoding) {
        case Encoding::Utf16Le:
            return decode_utf16(body, false);
        case Encoding::Utf16Be:
            return decode_utf16(body, true);
        case Encoding::Windows1252:
            return archive::decode_windows1252(body);
        case Encoding::Utf8:
            break;
    }
    // Utf8 leaves the switch, so every encoding returns from a decoder.
    return decode_utf8(body);
}

}  // namespace halvern::patcher
