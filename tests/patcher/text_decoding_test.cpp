/*
 * Tests decode_body_text, which turns a response body into UTF-8 text according to the charset
 * parameter of its Content-Type. Each row of the case table gives the body, the header and the
 * text expected. A byte order mark at the start decides the encoding over the header and is
 * dropped from the result. With no header, or with an unknown charset, the body is read as UTF-8.
 * Bytes that cannot be decoded become replacement characters instead of an error.
 */
#include "src/patcher/core/text_decoding.hpp"

#include <gtest/gtest.h>

namespace halvern::patcher {
namespace {

// One row: the case name, the raw body, the Content-Type value (empty for none) and the UTF-8 text
// expected.
struct DecodingCase {
    std::string name;
    std::string body;
    std::string content_type;
    std::string text;
    // Prints the case name, which also names the generated test.
    friend void PrintTo(const DecodingCase& test_case, std::ostream* out) { *out << test_case.name; }
};

class DecodeBodyTextTest : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(DecodeBodyTextTest, DecodesByCharsetWithByteOrderMarkOverride) {
    EXPECT_EQ(decode_body_text(GetParam().body, GetParam().content_type), GetParam().text);
}

// The UTF-8 form of the replacement character that undecodable input turns into.
const std::string kReplacement = "\xEF\xBF\xBD";

// In the invalid case, the incomplete sequence before b gives one replacement and the three bytes
// at the end give three. The ISO-8859-1 and US-ASCII labels decode as windows-1252. The charset
// may be quoted, may follow other parameters, and may use any case and spaces around '='. utf-16
// without a mark reads little-endian; there a lone surrogate and a trailing odd byte each give one
// replacement.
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

}  // namespace
}  // namespace halvern::patcher
