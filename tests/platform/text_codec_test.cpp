#include "src/platform/text_codec.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/system_differences.hpp"

namespace halvern::platform {
namespace {

struct Sample {
    std::string_view charset;
    std::string_view bytes;
    std::string_view utf8;
};

// Names of the kinds that game data and patch lists carry, including the extensions of the Windows code
// pages (UHC syllables, NEC signs) that the plain EUC tables lack.
constexpr Sample kSamples[] = {
    {"CP949", "\xC7\xD1\xB1\xDB\\data.grf", "한글\\data.grf"},
    {"CP949", "\x8C\x63", "똠"},
    {"CP932", "\x83\x74\x83\x40\x83\x43\x83\x8B", "ファイル"},
    {"CP932", "\x87\x40", "①"},
    {"GB18030", "\xD6\xD0\xCE\xC4", "中文"},
    {"BIG5-HKSCS", "\xC1\x63\xC5\xE9", "繁體"},
    {"WINDOWS-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
    {"WINDOWS-874", "\xE4\xB7\xC2", "ไทย"},
    {"ISO-2022-JP", "\x1B$B%F%9%H\x1B(B", "テスト"},
    {"ISO-8859-2", "\xB1", "ą"},
    {"KOI8-R", "\xF0", "П"},
};

// Wine has no table for code page 54936 (GB18030) nor 50220 (ISO-2022-JP), which Windows has.
bool system_lacks(std::string_view charset) {
    return testing::running_under_wine() && (charset == "GB18030" || charset == "ISO-2022-JP");
}

TEST(TextCodec, DecodesEachCharacterSetToUtf8) {
    for (const Sample& sample : kSamples) {
        if (system_lacks(sample.charset)) continue;
        auto decoded = decode_to_utf8(sample.bytes, sample.charset, InvalidBytes::Fail);
        ASSERT_TRUE(decoded) << sample.charset << ": " << decoded.error().full();
        EXPECT_EQ(*decoded, sample.utf8) << sample.charset;
    }
}

TEST(TextCodec, EncodesBackToTheSameBytes) {
    for (const Sample& sample : kSamples) {
        if (system_lacks(sample.charset)) continue;
        auto encoded = encode_from_utf8(sample.utf8, sample.charset);
        ASSERT_TRUE(encoded) << sample.charset << ": " << encoded.error().full();
        EXPECT_EQ(*encoded, sample.bytes) << sample.charset;
    }
}

TEST(TextCodec, ReplacesEachInvalidByteWhenAskedTo) {
    // 0xFF starts no CP949 character; the cut-off lead byte at the end is replaced as well.
    auto decoded = decode_to_utf8("a\xFF\xC7\xD1z\xC7", "CP949");
    ASSERT_TRUE(decoded) << decoded.error().full();
    EXPECT_EQ(*decoded, "a\uFFFD한z\uFFFD");
}

TEST(TextCodec, RefusesInvalidBytesWhenTheyMustRoundTrip) {
    auto decoded = decode_to_utf8("ab\xFF", "CP949", InvalidBytes::Fail);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().full(), "Invalid CP949 byte sequence at offset 2");
}

TEST(TextCodec, RefusesWhatTheCharacterSetCannotHold) {
    for (std::string_view text : {"ab한", "ab\xFF"}) {
        auto encoded = encode_from_utf8(text, "WINDOWS-1251");
        ASSERT_FALSE(encoded) << text;
        EXPECT_EQ(encoded.error().full(),
                  "Cannot encode in WINDOWS-1251: the character at byte 2 is not valid UTF-8 or has no form "
                  "in that set");
    }
}

TEST(TextCodec, NamesAnUnknownCharacterSet) {
    auto decoded = decode_to_utf8("x", "NO-SUCH-SET");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().full(), "Unknown character set \"NO-SUCH-SET\"");
    EXPECT_FALSE(encode_from_utf8("x", "NO-SUCH-SET"));
}

}  // namespace
}  // namespace halvern::platform
