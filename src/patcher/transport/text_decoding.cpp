/*
 * Decodes an HTTP text body to UTF-8. decode_body_text chooses the encoding from a byte-order
 * mark, else from the content type's charset parameter looked up by label in labelled_encodings,
 * else UTF-8, then routes the bytes to a native decoder or to the platform converter named in the
 * table row. The converter path adds the charset's name to any failure it reports; the UTF-16,
 * x-user-defined and replacement paths always yield text.
 */
#include "src/patcher/transport/text_decoding.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "archive/utf8.hpp"
#include "archive/windows1252.hpp"
#include "src/platform/text_codec.hpp"

namespace halvern::patcher::transport {
namespace {

using archive::append_utf8;

// How a body is decoded: natively for the encodings every launcher build must read exactly, through the
// system's converter for the legacy multi-byte and single-byte sets.
enum class Decoder { Utf8, Utf16Le, Utf16Be, Windows1252, XUserDefined, Replacement, System };

// A decoder and, for the converter, its character-set name; the default, UTF-8, is also what an
// absent or unknown label gives.
struct Encoding {
    Decoder decoder = Decoder::Utf8;
    // The converter's name of the character set, for Decoder::System.
    std::string_view charset = {};
};

// The same character twice: as a code point for append_utf8, and as ready UTF-8 bytes for the
// replacement encoding's whole-body output.
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\uFFFD";

// Folds only A to Z, whatever the locale, so labels compare the same on every system; all other
// bytes pass unchanged.
std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower;
}

// An empty or all-whitespace text gives an empty view.
std::string_view trim_http_whitespace(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\r\n\f";
    auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// The value of the charset parameter of a content type, unquoted.
std::optional<std::string> charset_parameter(std::string_view content_type) {
    // The media type before the first ';' is never examined; each pass moves past one ';' and
    // takes the text up to the next. With "text/html; q; Charset = "koi8-r"" the loop skips "q",
    // which has no '=', and returns koi8-r.
    std::size_t separator = content_type.find(';');
    while (separator != std::string_view::npos) {
        content_type.remove_prefix(separator + 1);
        separator = content_type.find(';');
        std::string_view parameter = content_type.substr(0, separator);
        std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (ascii_lowercase(trim_http_whitespace(parameter.substr(0, equals))) != "charset") continue;
        std::string_view value = trim_http_whitespace(parameter.substr(equals + 1));
        // Quotes are removed only when they enclose the value; a lone quote stays, and that label
        // then matches nothing.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The first charset parameter wins even when its value is empty; an empty label later
        // finds no encoding.
        return std::string(value);
    }
    return std::nullopt;
}

// One table row: an encoding and every label that selects it.
struct LabelledEncoding {
    Encoding encoding;
    std::vector<std::string_view> labels;
};

constexpr Encoding by_converter(std::string_view charset) { return {Decoder::System, charset}; }

// Every encoding of the WHATWG Encoding Standard with all its labels. The converter's character sets are
// the Windows code pages' supersets that the standard's indexes describe (UHC for EUC-KR, CP932 for
// Shift_JIS, GB18030 for GBK, HKSCS for Big5, KOI8-RU for KOI8-U).
const std::vector<LabelledEncoding>& labelled_encodings() {
    // Built once on first use (initialization of a function-local static is thread-safe); all
    // labels are lowercase so encoding_for_label can compare exactly.
    static const std::vector<LabelledEncoding> kEncodings{
        {{Decoder::Utf8},
         {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
        {by_converter("IBM866"), {"866", "cp866", "csibm866", "ibm866"}},
        {by_converter("ISO-8859-2"),
         {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
          "l2", "latin2"}},
        {by_converter("ISO-8859-3"),
         {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988",
          "l3", "latin3"}},
        {by_converter("ISO-8859-4"),
         {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988",
          "l4", "latin4"}},
        {by_converter("ISO-8859-5"),
         {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
          "iso_8859-5:1988"}},
        {by_converter("ISO-8859-6"),
         {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
          "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6",
          "iso_8859-6:1987"}},
        {by_converter("ISO-8859-7"),
         {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
          "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        // ISO-8859-8-I differs from ISO-8859-8 only in the direction of display, not in its characters.
        {by_converter("ISO-8859-8"),
         {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
          "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual", "csiso88598i", "iso-8859-8-i",
          "logical"}},
        {by_converter("ISO-8859-10"),
         {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {by_converter("ISO-8859-13"), {"iso-8859-13", "iso8859-13", "iso885913"}},
        {by_converter("ISO-8859-14"), {"iso-8859-14", "iso8859-14", "iso885914"}},
        {by_converter("ISO-8859-15"),
         {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {by_converter("ISO-8859-16"), {"iso-8859-16"}},
        {by_converter("KOI8-R"), {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {by_converter("KOI8-RU"), {"koi8-ru", "koi8-u"}},
        {by_converter("MACINTOSH"), {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {by_converter("WINDOWS-874"),
         {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {by_converter("WINDOWS-1250"), {"cp1250", "windows-1250", "x-cp1250"}},
        {by_converter("WINDOWS-1251"), {"cp1251", "windows-1251", "x-cp1251"}},
        {{Decoder::Windows1252},
         {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
          "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii",
          "windows-1252", "x-cp1252", "csascii"}},
        {by_converter("WINDOWS-1253"), {"cp1253", "windows-1253", "x-cp1253"}},
        {by_converter("WINDOWS-1254"),
         {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
          "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
        {by_converter("WINDOWS-1255"), {"cp1255", "windows-1255", "x-cp1255"}},
        {by_converter("WINDOWS-1256"), {"cp1256", "windows-1256", "x-cp1256"}},
        {by_converter("WINDOWS-1257"), {"cp1257", "windows-1257", "x-cp1257"}},
        {by_converter("WINDOWS-1258"), {"cp1258", "windows-1258", "x-cp1258"}},
        {by_converter("MAC-CYRILLIC"), {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {by_converter("GB18030"),
         {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
          "x-gbk", "gb18030"}},
        {by_converter("BIG5-HKSCS"), {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {by_converter("EUC-JP-MS"), {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {by_converter("ISO-2022-JP"), {"csiso2022jp", "iso-2022-jp"}},
        {by_converter("WINDOWS-31J"),
         {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
        {by_converter("CP949"),
         {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
          "ksc5601", "ksc_5601", "windows-949"}},
        // Encodings that could smuggle ASCII past a filter: the whole body is one U+FFFD.
        {{Decoder::Replacement},
         {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
        {{Decoder::Utf16Be}, {"unicodefffe", "utf-16be"}},
        {{Decoder::Utf16Le},
         {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {{Decoder::XUserDefined}, {"x-user-defined"}},
    };
    return kEncodings;
}

std::optional<Encoding> encoding_for_label(std::string_view label) {
    // Linear search with an exact comparison after trimming and lowercasing: " UTF8 " finds the
    // UTF-8 row, "utf 8" finds nothing.
    const std::string wanted = ascii_lowercase(trim_http_whitespace(label));
    for (const LabelledEncoding& labelled : labelled_encodings()) {
        if (std::find(labelled.labels.begin(), labelled.labels.end(), wanted) != labelled.labels.end())
            return labelled.encoding;
    }
    return std::nullopt;
}

// A byte-order mark decides the encoding and is dropped from the text.
std::optional<Encoding> take_byte_order_mark(std::string_view& body) {
    // The three marks begin with different bytes, so the order of these checks does not change
    // which one is found.
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
        return Encoding{Decoder::Utf8};
    }
    if (body.starts_with("\xFF\xFE")) {
        body.remove_prefix(2);
        return Encoding{Decoder::Utf16Le};
    }
    if (body.starts_with("\xFE\xFF")) {
        body.remove_prefix(2);
        return Encoding{Decoder::Utf16Be};
    }
    return std::nullopt;
}

// Unpaired surrogates and a dangling odd byte become U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
    // Integer division leaves out a trailing odd byte here; it is accounted for after conversion.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Little-endian takes the second byte as the high one: bytes 0x41 0x00 give the unit
        // 0x0041.
        units[i] = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
    std::string out = archive::utf8_from_utf16(units);
    // A lead surrogate cut off by the end already gave its U+FFFD, which stands for the odd byte too.
    const bool ends_in_lead_surrogate = !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF;
    // Three bytes 0x41 0x00 0x42 read little-endian give "A" followed by one U+FFFD for the stray
    // byte.
    if (bytes.size() % 2 != 0 && !ends_in_lead_surrogate) append_utf8(out, kReplacement);
    return out;
}

// Bytes 0x80 to 0xFF map to the private-use characters U+F780 to U+F7FF.
std::string decode_x_user_defined(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // ASCII bytes stay as they are; 0xC1 becomes 0xF780 + 0x41, that is U+F7C1, written as
        // three UTF-8 bytes.
        append_utf8(out, value < 0x80 ? value : 0xF780 + (value - 0x80));
    }
    return out;
}

}  // namespace

common::Result<std::string> decode_body_text(std::string_view body, std::string_view content_type) {
    // A mark overrides the content type: a body that starts with the UTF-16LE mark is read as
    // UTF-16LE even when the header names koi8-r, and the mark is not part of the output.
    std::optional<Encoding> encoding = take_byte_order_mark(body);
    if (!encoding) {
        std::optional<std::string> charset = charset_parameter(content_type);
        // A missing charset and an unknown label both fall back to Encoding{}, UTF-8.
        encoding = charset ? encoding_for_label(*charset).value_or(Encoding{}) : Encoding{};
    }
    switch (encoding->decoder) {
        case Decoder::Utf16Le:
            return decode_utf16(body, false);
        case Decoder::Utf16Be:
            return decode_utf16(body, true);
        case Decoder::Windows1252:
            return archive::decode_windows1252(body);
        case Decoder::XUserDefined:
            return decode_x_user_defined(body);
        case Decoder::Replacement:
            // The whole body becomes one U+FFFD whatever its length; only an empty body stays
            // empty.
            return body.empty() ? std::string() : std::string(kReplacementUtf8);
        case Decoder::System:
            // A failure keeps the converter's error under a context naming the charset, e.g.
            // "Cannot decode the text as CP949".
            return common::with_context(platform::decode_to_utf8(body, encoding->charset),
                                        fmt::format("Cannot decode the text as {}", encoding->charset));
        // UTF-8 leaves the switch and takes the shared return below.
        case Decoder::Utf8:
            break;
    }
    // Reached only for UTF-8; invalid sequences become U+FFFD rather than an error.
    return archive::utf8_with_replacements(body);
}

}  // namespace halvern::patcher::transport
