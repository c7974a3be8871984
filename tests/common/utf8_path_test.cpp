/*
 * Tests conversion from UTF-16 to UTF-8 and between text and paths in both directions. U+FFFD
 * takes the place of any unpaired surrogate or invalid byte sequence. Windows-only cases cover
 * native wide names.
 */
#include "src/common/utf8_path.hpp"

#include <gtest/gtest.h>

namespace halvern::common {
namespace {

TEST(Utf8FromUtf16, UnpairedSurrogatesBecomeTheReplacementCharacter) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    // A lead surrogate followed by something other than a trail becomes U+FFFD, and the following
    // unit is kept rather than swallowed. In the last case only the first lead is unpaired; the
    // second pairs with the trail.
    const std::vector<Case> cases{
        {"ASCII", u"Halvern.exe", "Halvern.exe"},
        {"Thai", u"\u0E40\u0E01\u0E21", "\xE0\xB9\x80\xE0\xB8\x81\xE0\xB8\xA1"},
        {"a pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"a lead at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"a lead before another character", std::u16string{u'\xD83D', u'b'},
         "\xEF\xBF\xBD"
         "b"},
        {"a trail alone", std::u16string{u'a', u'\xDE00', u'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"two leads, then a trail", std::u16string{u'\xD83D', u'\xD83D', u'\xDE00'},
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(archive::utf8_from_utf16(test.utf16), test.utf8);
    }
}

TEST(Utf8Path, TextAndPathsKeepEveryCharacter) {
    const std::string thai = "\xE0\xB9\x80\xE0\xB8\x81\xE0\xB8\xA1/game.exe";
    // A round trip through a native path keeps non-ASCII text and the separator.
    EXPECT_EQ(utf8_of(path_from_utf8(thai)), thai);
}

#ifdef _WIN32
TEST(Utf8Path, TextThatIsNotUtf8GivesAWindowsNameAllTheSame) {
    // A lone 0xFF becomes one U+FFFD, and so does a two-byte start of a three-byte sequence cut
    // off at the end.
    EXPECT_EQ(path_from_utf8("game\xFF.exe").native(), std::wstring(L"game\xFFFD.exe"));
    EXPECT_EQ(path_from_utf8("\xE0\xB8").native(), std::wstring(L"\xFFFD"));
}

TEST(Utf8Path, AWindowsNameThatIsNotUtf16GivesTextAllTheSame) {
    // 0xD800 is a lead surrogate with no trail after it.
    const std::filesystem::path broken(std::wstring{L'C', L':', L'\\', wchar_t(0xD800), L'x'});
    EXPECT_EQ(utf8_of(broken), "C:\\\xEF\xBF\xBDx");
}
#endif

}  // namespace
}  // namespace halvern::common
