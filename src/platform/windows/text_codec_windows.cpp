#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "src/platform/text_codec.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";
// The longest character of any supported code page (GB18030) in bytes.
constexpr std::size_t kLongestCharacter = 4;

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& character : result)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return result;
}

std::optional<UINT> number_after(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    UINT number = 0;
    const char* end = name.data() + name.size();
    const auto [next, error] = std::from_chars(name.data() + prefix.size(), end, number);
    if (error != std::errc() || next != end) return std::nullopt;
    return number;
}

// The Windows code page of a character set named the iconv way.
std::optional<UINT> code_page_of(std::string_view charset) {
    struct Alias {
        std::string_view name;
        UINT code_page;
    };
    static constexpr std::array<Alias, 29> kAliases{{
        {"UTF-8", CP_UTF8},     {"UTF8", CP_UTF8},       {"SHIFT_JIS", 932},
        {"SHIFT-JIS", 932},     {"SJIS", 932},           {"MS_KANJI", 932},
        {"EUC-JP", 20932},      {"EUC-KR", 949},         {"UHC", 949},
        {"GBK", 936},           {"GB2312", 936},         {"EUC-CN", 936},
        {"GB18030", 54936},     {"BIG5", 950},           {"BIG-5", 950},
        {"BIG5-HKSCS", 950},    {"KOI8-R", 20866},       {"KOI8-U", 21866},
        {"US-ASCII", 20127},    {"ASCII", 20127},        {"ISO-2022-JP", 50220},
        {"ISO-2022-KR", 50225}, {"TIS-620", 874},        {"LATIN1", 28591},
        {"WINDOWS-31J", 932},   {"EUC-JP-MS", 20932},    {"KOI8-RU", 21866},
        {"MACINTOSH", 10000},   {"MAC-CYRILLIC", 10017},
    }};
    const std::string name = upper(charset);
    for (const auto& alias : kAliases) {
        if (alias.name == name) return alias.code_page;
    }
    for (std::string_view prefix : {"CP", "WINDOWS-", "IBM", "MS"}) {
        if (auto number = number_after(name, prefix)) return *number;
    }
    // ISO-8859-1 to -16 are code pages 28591 to 28606.
    if (auto part = number_after(name, "ISO-8859-"); part && *part >= 1 && *part <= 16) return 28590 + *part;
    return std::nullopt;
}

// The stateful and some other code pages take no flags, so invalid bytes cannot be told there.
bool can_refuse_invalid_bytes(UINT code_page) {
    return !(code_page == 42 || (code_page >= 50220 && code_page <= 50229) ||
             (code_page >= 57002 && code_page <= 57011) || code_page == 65000);
}

common::Result<UINT> usable_code_page(std::string_view charset) {
    const auto code_page = code_page_of(charset);
    if (!code_page || !::IsValidCodePage(*code_page))
        return common::fail(fmt::format("Unknown character set \"{}\"", charset));
    return *code_page;
}

// The text of `bytes`, or nothing when a byte sequence is invalid (and the code page can say so).
std::optional<std::wstring> to_wide(std::string_view bytes, UINT code_page) {
    if (bytes.empty()) return std::wstring();
    const DWORD flags = can_refuse_invalid_bytes(code_page) ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(code_page, flags, bytes.data(), size, wide.data(), length);
    return wide;
}

// Where the first invalid sequence of `bytes` starts, the whole being invalid. A prefix that cuts a valid
// character in two is invalid too, so a length is a candidate when one of the few prefixes ending at it
// converts; candidates form one range from zero, found by halving.
std::size_t valid_prefix_length(std::string_view bytes, UINT code_page) {
    const auto converts = [&](std::size_t length) {
        return to_wide(bytes.substr(0, length), code_page).has_value();
    };
    const auto candidate = [&](std::size_t length) {
        for (std::size_t cut = 0; cut < kLongestCharacter && cut <= length; ++cut) {
            if (converts(length - cut)) return true;
        }
        return false;
    };
    std::size_t low = 0;
    std::size_t high = bytes.size() - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (candidate(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    while (low > 0 && !converts(low)) --low;
    return low;
}

std::optional<std::string> from_wide(std::wstring_view wide, UINT code_page) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    const DWORD flags = code_page == CP_UTF8 || !can_refuse_invalid_bytes(code_page) || code_page == 54936
                            ? 0
                            : WC_NO_BEST_FIT_CHARS;
    const int length =
        ::WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length == 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    // A character the set lacks comes out as a substitute: only a round trip tells.
    if (to_wide(bytes, code_page) != std::wstring(wide)) return std::nullopt;
    return bytes;
}

// The length in bytes of the UTF-8 character that starts with `lead` (valid UTF-8 assumed).
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

common::Result<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset,
                                           InvalidBytes invalid) {
    const auto code_page = usable_code_page(charset);
    if (!code_page) return common::fail(code_page.error());
    std::string out;
    while (true) {
        if (auto whole = to_wide(bytes, *code_page)) return out + windows::to_utf8(*whole);
        const std::size_t valid = valid_prefix_length(bytes, *code_page);
        if (invalid == InvalidBytes::Fail)
            return common::fail(fmt::format("Invalid {} byte sequence at offset {}", charset, valid));
        // The byte that cannot start a character is replaced; the next one may start a valid one.
        out += windows::to_utf8(*to_wide(bytes.substr(0, valid), *code_page));
        out += kUtf8Replacement;
        bytes.remove_prefix(valid + 1);
    }
}

common::Result<std::string> encode_from_utf8(std::string_view utf8, std::string_view charset) {
    const auto code_page = usable_code_page(charset);
    if (!code_page) return common::fail(code_page.error());
    const auto cannot_encode_at = [&](std::size_t offset) {
        return common::fail(fmt::format(
            "Cannot encode in {}: the character at byte {} is not valid UTF-8 or has no form in that set",
            charset, offset));
    };
    const auto wide = to_wide(utf8, CP_UTF8);
    if (!wide) return cannot_encode_at(valid_prefix_length(utf8, CP_UTF8));
    if (auto whole = from_wide(*wide, *code_page)) return *whole;
    // Find the first character the set lacks.
    std::size_t offset = 0;
    while (offset < utf8.size()) {
        const std::size_t length = utf8_length(static_cast<unsigned char>(utf8[offset]));
        if (!from_wide(*to_wide(utf8.substr(offset, length), CP_UTF8), *code_page)) break;
        offset += length;
    }
    return cannot_encode_at(offset);
}

}  // namespace halvern::platform
