/*
 * Tests the transport's decode_body_text, which decodes a response body to UTF-8 by the
 * Content-Type charset and returns an expected value whose error is printed on failure. The same
 * base cases as the core decoder run first, then one case for each legacy encoding of the WHATWG
 * Encoding Standard. Aliases such as ks_c_5601-1987, gb2312, GBK, TIS-620, latin5 and koi8 resolve
 * to the encoding the standard maps them to. Labels of the replacement encoding, such as
 * iso-2022-kr and hz-gb-2312, decode a non-empty body to one replacement character and an empty
 * body to nothing. Cases the running system cannot decode are skipped by name before decoding, so
 * a missing code page shows as a skip rather than a failure.
 */
#include "src/patcher/transport/text_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "tests/support/system_differences.hpp"

namespace halvern::patcher::transport {
namespace {

// One row: the case name, the raw body, the Content-Type value (empty for none) and the UTF-8 text
// expected.
struct DecodingCase {
    std::string name;
    std::string body;
    std::string content_type;
    std::string text;
    // Prints the case name, which also names each generated test.
    friend void PrintTo(const DecodingCase& test_case, std::ostream* out) { *out << test_case.name; }
};

class DecodeBodyTextTest : public ::testing::TestWithParam<DecodingCase> {};

// Why the system cannot decode a case's character set, if it cannot: Windows has no code page for
// ISO-8859-10, -14 and -16, and Wine none for GB18030 and ISO-2022-JP, which Windows has.
std::optional<std::string> system_lacks(const std::string& case_name) {
#ifdef _WIN32
    // These names must match the case names exactly; a renamed case would then run and fail
    // instead of being skipped.
    static const std::set<std::string> kNoCodePage{"Latin6", "Iso8859_14", "Iso8859_16"};
    if (kNoCodePage.contains(case_name)) return "Windows has no code page for this character set";
#endif
    // This check sits outside the _WIN32 block, so it is compiled on every system, and
    // running_under_wine decides whether it applies.
    static const std::set<std::string> kNotInWine{"GbkDecodesAsGb18030", "Gb2312IsGbk", "Gb18030",
                                                  "Iso2022Jp"};
    if (testing::running_under_wine() && kNotInWine.contains(case_name))
        return "Wine has no code page for this character set";
    // Every other case runs.
    return std::nullopt;
}

TEST_P(DecodeBodyTextTest, DecodesByCharsetWithByteOrderMarkOverride) {
    // The skip comes before decoding, so a case the system cannot decode is reported as skipped
    // with its reason.
    if (const auto lacking = system_lacks(GetParam().name)) GTEST_SKIP() << *lacking;
    auto text = decode_body_text(GetParam().body, GetParam().content_type);
    // A decoding failure prints the full error chain.
    ASSERT_TRUE(text) << text.error().full();
    EXPECT_EQ(*text, GetParam().text);
}

// The replacement character in UTF-8; the legacy cases write the same character literally.
const std::string kReplacement = "\xEF\xBF\xBD";

// In the invalid case, the incomplete sequence before b gives one replacement and the three bytes
// at the end give three. The ISO-8859-1 and US-ASCII labels decode as windows-1252. The charset
// may be quoted, may follow other parameters, and may use any case and spaces around '='. utf-16
// without a mark reads little-endian, and a lone surrogate and a trailing odd byte each give one
// replacement. In the legacy cases, an invalid byte becomes one replacement and decoding goes on
// after it, and a byte order mark overrides a legacy charset as it does the others.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DecodeBodyTextTest,
    ::testing::Values(DecodingCase{"NoContentTypeIsUtf8", "1 \xC3\xA9.thor", "", "1 \xC3\xA9.thor"},
                      DecodingCase{"InvalidUtf8BecomesReplacement",
                                   "a\xFF"
                                   "b\xE2\x82"
                                   "c\xED\xA0\x80",
                                   "text/plain",
                                   "a" + kReplacement + "b" + kReplacement + "c" + kReplacement +
                                       kReplacement + kReplacement},
                      DecodingCase{"TruncatedUtf8AtEnd", "a\xF0\x9F\x98", "text/plain; charset=utf-8",
                                   "a" + kReplacement},
                      DecodingCase{"Latin1IsWindows1252", "caf\xE9 \x80", "text/plain; charset=ISO-8859-1",
                                   "caf\xC3\xA9 \xE2\x82\xAC"},
                      DecodingCase{"QuotedWindows1252", "\x93q\x94", "text/plain;charset=\"windows-1252\"",
                                   "\xE2\x80\x9Cq\xE2\x80\x9D"},
                      DecodingCase{"UsAsciiIsWindows1252", "\xE9",
                                   "text/plain; format=flowed; Charset = US-ASCII", "\xC3\xA9"},
                      DecodingCase{"Utf16LittleEndian", std::string("1\0 \0\xE9\0", 6),
                                   "text/plain; charset=utf-16le", "1 \xC3\xA9"},
                      DecodingCase{"Utf16BigEndianSurrogatePair", std::string("\xD8\x3D\xDE\x00", 4),
                                   "text/plain; charset=UTF-16BE", "\xF0\x9F\x98\x80"},
                      DecodingCase{"Utf16LoneSurrogateAndOddByte",
                                   std::string("\x00\xD8"
                                               "a\0"
                                               "b",
                                               5),
                                   "text/plain; charset=utf-16", kReplacement + "a" + kReplacement},
                      DecodingCase{"ByteOrderMarkOverridesCharset",
                                   std::string("\xFF\xFE"
                                               "7\0",
                                               4),
                                   "text/plain; charset=iso-8859-1", "7"},
                      DecodingCase{"BigEndianByteOrderMark",
                                   std::string("\xFE\xFF\0"
                                               "7",
                                               4),
                                   "", "7"},
                      DecodingCase{"Utf8ByteOrderMarkIsRemoved",
                                   "\xEF\xBB\xBF"
                                   "caf\xC3\xA9",
                                   "text/plain; charset=windows-1252", "caf\xC3\xA9"},
                      DecodingCase{"UnknownCharsetFallsBackToUtf8", "caf\xC3\xA9",
                                   "text/plain; charset=klingon", "caf\xC3\xA9"}),
    [](const auto& info) { return info.param.name; });

// One case for each legacy encoding of the WHATWG Encoding Standard, under one of its labels.
INSTANTIATE_TEST_SUITE_P(
    LegacyEncodings, DecodeBodyTextTest,
    ::testing::Values(
        DecodingCase{"EucKrWithUhcSyllable", "1 \xC7\xD1\xB1\xDB\x8C\x63.thor", "text/plain; charset=EUC-KR",
                     "1 한글똠.thor"},
        DecodingCase{"KsC5601IsEucKr", "\xC7\xD1", "text/plain; charset=ks_c_5601-1987", "한"},
        DecodingCase{"ShiftJisWithNecSignAndBackslash", "\x83\x74\x83\x40\x87\x40\\",
                     "text/plain; charset=Shift_JIS", "ファ①\\"},
        DecodingCase{"GbkDecodesAsGb18030", "\xD6\xD0\x94\x39\xFC\x36", "text/plain; charset=GBK", "中😀"},
        DecodingCase{"Gb2312IsGbk", "\xD6\xD0", "text/plain; charset=gb2312", "中"},
        DecodingCase{"Gb18030", "\xA2\xE3", "text/plain; charset=gb18030", "€"},
        DecodingCase{"Big5", "\xC1\x63\xC5\xE9", "text/plain; charset=big5", "繁體"},
        DecodingCase{"EucJpWithHalfWidthKana", "\xA5\xC6\x8E\xB1", "text/plain; charset=euc-jp", "テｱ"},
        DecodingCase{"Iso2022Jp", "\x1B$B%F%9%H\x1B(B.thor", "text/plain; charset=iso-2022-jp",
                     "テスト.thor"},
        DecodingCase{"Windows1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "text/plain; charset=windows-1251", "Привет"},
        DecodingCase{"Tis620IsWindows874", "\xE4\xB7\xC2", "text/plain; charset=TIS-620", "ไทย"},
        DecodingCase{"Windows1250", "\xF5", "text/plain; charset=cp1250", "ő"},
        DecodingCase{"Windows1253", "\xD9", "text/plain; charset=windows-1253", "Ω"},
        DecodingCase{"Latin5IsWindows1254", "\xF0\x80", "text/plain; charset=latin5", "ğ€"},
        DecodingCase{"Windows1255", "\xF9", "text/plain; charset=windows-1255", "ש"},
        DecodingCase{"Windows1256", "\xDA", "text/plain; charset=windows-1256", "ع"},
        DecodingCase{"Windows1257", "\xF8", "text/plain; charset=windows-1257", "ų"},
        DecodingCase{"Windows1258", "\xFD", "text/plain; charset=windows-1258", "ư"},
        DecodingCase{"Ibm866", "\x8F\xE0", "text/plain; charset=866", "Пр"},
        DecodingCase{"Latin2", "\xA3\xF3\x64\xBC", "text/plain; charset=latin2", "Łódź"},
        DecodingCase{"Iso8859_3", "\xA1", "text/plain; charset=iso-8859-3", "Ħ"},
        DecodingCase{"Iso8859_4", "\xA2", "text/plain; charset=iso-8859-4", "ĸ"},
        DecodingCase{"Cyrillic", "\xB6", "text/plain; charset=cyrillic", "Ж"},
        DecodingCase{"Arabic", "\xD9", "text/plain; charset=arabic", "ع"},
        DecodingCase{"Greek", "\xD9", "text/plain; charset=greek", "Ω"},
        DecodingCase{"LogicalHebrew", "\xE0", "text/plain; charset=iso-8859-8-i", "א"},
        DecodingCase{"Latin6", "\xBF", "text/plain; charset=latin6", "ŋ"},
        DecodingCase{"Iso8859_13", "\xF8", "text/plain; charset=iso-8859-13", "ų"},
        DecodingCase{"Iso8859_14", "\xB8", "text/plain; charset=iso-8859-14", "ẁ"},
        DecodingCase{"Latin9", "\xA4", "text/plain; charset=l9", "€"},
        DecodingCase{"Iso8859_16", "\xBA", "text/plain; charset=iso-8859-16", "ș"},
        DecodingCase{"Koi8R", "\xF0", "text/plain; charset=koi8", "П"},
        DecodingCase{"Koi8UHasBelarusianShortU", "\xBE", "text/plain; charset=koi8-u", "Ў"},
        DecodingCase{"Macintosh", "\x8E", "text/plain; charset=mac", "é"},
        DecodingCase{"MacCyrillic", "\xA2", "text/plain; charset=x-mac-cyrillic", "Ґ"},
        DecodingCase{"XUserDefined", "a\x80\xFF", "text/plain; charset=x-user-defined", "a"},
        DecodingCase{"ReplacementEncodingIsOneReplacement", "1 a.thor\n", "text/plain; charset=iso-2022-kr",
                     "�"},
        DecodingCase{"ReplacementEncodingOfNothingIsNothing", "", "text/plain; charset=hz-gb-2312", ""},
        DecodingCase{"InvalidEucKrByteBecomesReplacement", "a\xFF\xC7\xD1", "text/plain; charset=euc-kr",
                     "a�한"},
        DecodingCase{"ByteOrderMarkOverridesLegacyCharset", "\xEF\xBB\xBF\xED\x95\x9C",
                     "text/plain; charset=euc-kr", "한"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halvern::patcher::transport
