#include "archive/windows1252.hpp"

#include <gtest/gtest.h>

namespace archive {
namespace {

TEST(Windows1252, EveryByteRoundTrips) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    EXPECT_EQ(encode_windows1252(decode_windows1252(all)), all);
}

TEST(Windows1252, DecodesByTheWhatwgTable) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"data\\a.txt", "data\\a.txt"},
        {"\x80", "\u20AC"},
        {"\x81", "\u0081"},  // unassigned in the classic code page: kept as a control character
        {"\x9D", "\u009D"},
        {"\x9F", "\u0178"},
        {"\xE9", "\u00E9"},
        {"\xC0\xB8", "\u00C0\u00B8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_windows1252(c.bytes), c.text);
        EXPECT_EQ(encode_windows1252(c.text), c.bytes);
    }
}

TEST(Windows1252, RefusesTextOutsideTheTable) {
    EXPECT_FALSE(encode_windows1252("\u4E2D"));  // a CJK character
    EXPECT_FALSE(encode_windows1252("\xFF"));    // not UTF-8
    EXPECT_FALSE(encode_windows1252("\xC3"));    // truncated UTF-8
}

}  // namespace
}  // namespace archive
