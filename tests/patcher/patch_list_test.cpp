/*
 * Checks the patch list parser and its helpers against literal inputs. parse_patch_list turns each
 * line whose first token is an unsigned decimal index and whose second is a name into an entry,
 * drops every other line, and sorts stably by index. Tokens right after the name may carry a
 * SHA-256 digest and a size. patch_list_lines exposes the kept lines' raw tokens as views into the
 * input, and find_sequence_line locates a single '#sequence N' header. The UTF-8 helpers report
 * the first invalid line and strip a byte order mark.
 */
#include "src/patcher/core/patch_list.hpp"

#include <gtest/gtest.h>

namespace halvern::patcher {
namespace {

// One row of the parameterized parser test: the input text and the entries it must yield, in
// order. name is the gtest case suffix and, through PrintTo, the printed parameter, so it must be
// a valid test-name identifier and unique in the list.
struct PatchListCase {
    std::string name;
    std::string text;
    std::vector<PatchListEntry> entries;
    friend void PrintTo(const PatchListCase& test_case, std::ostream* out) { *out << test_case.name; }
};

class ParsePatchListTest : public ::testing::TestWithParam<PatchListCase> {};

// Equal indexes appear in the expected vectors in input order, so the comparison also checks that
// the sort is stable and not merely ordered.
TEST_P(ParsePatchListTest, KeepsNumberedLinesSortedStably) {
    EXPECT_EQ(parse_patch_list(GetParam().text), GetParam().entries);
}

// In Example the comment line and the bare 'x.thor' are dropped, a tab separates like a space, and
// 'old' after the name is ignored. NumberRules accepts a leading plus but rejects a minus, hex, a
// bare plus and 4294967296, while 4294967295 is kept. A line holding only '7' yields nothing, and
// ' 007' reads as decimal 7. Unicode spaces, vertical tab and form feed separate tokens. A
// zero-width space or U+001F does not separate, so those lines are a single token and are dropped.
INSTANTIATE_TEST_SUITE_P(
    Lists, ParsePatchListTest,
    ::testing::Values(
        PatchListCase{"Example",
                      "// patch list\n10 c.thor\n1 a.thor old\n2\tb.thor\nx.thor\n",
                      {{1, "a.thor"}, {2, "b.thor"}, {10, "c.thor"}}},
        PatchListCase{"StableForEqualIndexes",
                      "5 e.thor\n3 c.thor\n3 d.thor",
                      {{3, "c.thor"}, {3, "d.thor"}, {5, "e.thor"}}},
        PatchListCase{"NumberRules",
                      "-1 a.thor\n+7 g.thor\n4294967296 h.thor\n0x10 i.thor\n+ j.thor\n4294967295 k.thor",
                      {{7, "g.thor"}, {4294967295u, "k.thor"}}},
        PatchListCase{"CarriageReturnsAndBlankLines",
                      "\r\n  3 c.thor\r\n\n7\r\n 007  x.thor  ",
                      {{3, "c.thor"}, {7, "x.thor"}}},
        PatchListCase{"FileNameKeepsItsFolder", "12 dir/file.thor", {{12, "dir/file.thor"}}},
        PatchListCase{
            "UnicodeWhitespaceSeparates",
            "1\u00A0a.thor\n2\u3000b.thor\n3\u2028c.thor\n4\u0085d.thor\n5\u200Ae.thor\n6\u202Ff.thor\n"
            "7\u205Fg.thor\n8\u1680h.thor\n9\u000B\u000Ci.thor",
            {{1, "a.thor"},
             {2, "b.thor"},
             {3, "c.thor"},
             {4, "d.thor"},
             {5, "e.thor"},
             {6, "f.thor"},
             {7, "g.thor"},
             {8, "h.thor"},
             {9, "i.thor"}}},
        PatchListCase{"OtherCharactersDoNotSeparate",
                      "1\u200Ba.thor\n2\u001Fb.thor\n3 \u00E9t\u00E9.thor",
                      {{3, "\u00E9t\u00E9.thor"}}},
        PatchListCase{"HtmlErrorPage", "<html><body>Not here</body></html>", {}},
        PatchListCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(PatchListDigests, TheThirdTokenGivesTheDigestWhenWellFormed) {
    crypto::Sha256Digest digest;
    // Bytes 0, 7, 14 … 217 are all distinct, so a token that swapped or dropped bytes would fail
    // to match.
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 7);
    const std::string token = digest_token(digest);
    EXPECT_EQ(token, "sha256:AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tk=");
    // substr(7) strips the seven characters of 'sha256:'. substr(7, 43) also drops the final
    // padding character.
    const std::string text = "1 a.thor " + token + "\n" +            // digest
                             "2 b.thor " + token + " extra\n" +      // digest, further tokens ignored
                             "3 c.thor old " + token + "\n" +        // only the third token counts
                             "4 d.thor sha256:AAcOFRwj\n" +          // too short
                             "5 e.thor SHA256:" + token.substr(7) +  // prefix is case-sensitive
                             "\n6 f.thor sha256:" + token.substr(7, 43) + "\n";  // padding missing
    EXPECT_EQ(parse_patch_list(text), (std::vector<PatchListEntry>{{1, "a.thor", digest},
                                                                   {2, "b.thor", digest},
                                                                   {3, "c.thor"},
                                                                   {4, "d.thor"},
                                                                   {5, "e.thor"},
                                                                   {6, "f.thor"}}));
}

TEST(PatchListDigests, SizeTokensBesideTheDigestGiveTheSize) {
    const std::string token = digest_token(crypto::Sha256Digest{});
    const std::string text = "1 a.thor " + token + " size:10\n" +             // both
                             "2 b.thor size:20 " + token + " note\n" +        // either order
                             "3 c.thor size:30\n" +                           // a size alone
                             "4 d.thor size:18446744073709551615 size:7\n" +  // the first counts
                             "5 e.thor size:18446744073709551616\n" +         // too large
                             "6 f.thor size:+6 size:0x6 size:-6 size:\n" +    // not decimal
                             "7 g.thor note size:7\n" +                       // after another token
                             "8 h.thor SIZE:8\n";                             // case-sensitive
    EXPECT_EQ(parse_patch_list(text),
              (std::vector<PatchListEntry>{{1, "a.thor", crypto::Sha256Digest{}, 10},
                                           {2, "b.thor", crypto::Sha256Digest{}, 20},
                                           {3, "c.thor", std::nullopt, 30},
                                           {4, "d.thor", std::nullopt, 18446744073709551615u},
                                           {5, "e.thor"},
                                           {6, "f.thor"},
                                           {7, "g.thor"},
                                           {8, "h.thor"}}));
}

// Only lines that yield entries are returned, with '\r' removed from their ends. annotation_count
// counts the tokens right after the name that carry an annotation prefix, malformed or not, up to
// the first other token. Here 'sha256:x' and 'size:3' count, but 'size:4' after 'old' does not.
TEST(PatchListDigests, LinesKeepTheirTokensInTextOrder) {
    const std::string text = "// list\n9 z.thor\r\n1\ta.thor  sha256:x size:3 old size:4\n";
    const auto lines = patch_list_lines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].entry, (PatchListEntry{9, "z.thor"}));
    EXPECT_EQ(lines[0].tokens, (std::vector<std::string_view>{"9", "z.thor"}));
    EXPECT_EQ(lines[0].annotation_count, 0u);
    EXPECT_EQ(lines[1].tokens,
              (std::vector<std::string_view>{"1", "a.thor", "sha256:x", "size:3", "old", "size:4"}));
    EXPECT_EQ(lines[1].annotation_count, 2u);
    // Comparing pointers proves the tokens are views into the caller's text, not copies, so that
    // text must outlive the result.
    EXPECT_EQ(lines[1].tokens[2].data(), text.data() + text.find("sha256"));
}

// A sequence line may have leading whitespace and several spaces before its number, and it is
// never parsed as an entry. find_sequence_line returns an expected holding an optional line, and
// number is a view into the input.
TEST(PatchListSequence, TheSequenceLineIsNoEntryAndIsFoundOnce) {
    const std::string text = "// list\r\n1 a.thor\r\n\t#sequence  42\r\n2 b.thor\r\n";
    EXPECT_EQ(parse_patch_list(text), (std::vector<PatchListEntry>{{1, "a.thor"}, {2, "b.thor"}}));
    const auto line = find_sequence_line(text);
    ASSERT_TRUE(line) << line.error().full();
    ASSERT_TRUE(line->has_value());
    EXPECT_EQ((*line)->sequence, 42u);
    EXPECT_EQ((*line)->number.data(), text.data() + text.find("42"));

    // Only a line whose first token is exactly '#sequence' counts, so '# sequence' and
    // '#sequences' give no sequence line and no error.
    EXPECT_EQ(find_sequence_line("1 a.thor\n# sequence 4\n#sequences 4\n").value(), std::nullopt);
    EXPECT_EQ(find_sequence_line("#sequence 18446744073709551615")->value().sequence, 18446744073709551615u);
}

// Once a line starts with the '#sequence' token, the rest must be exactly one unsigned decimal
// number that fits in 64 bits; otherwise the error names that line, counted from one. A second
// sequence line is also an error naming both lines, so the whole text is scanned.
TEST(PatchListSequence, MalformedOrRepeatedSequenceLinesAreErrors) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"1 a.thor\n#sequence\n", "Line 2 of the patch list is not '#sequence NUMBER'"},
        {"#sequence -1", "Line 1 of the patch list is not '#sequence NUMBER'"},
        {"#sequence +1", "Line 1 of the patch list is not '#sequence NUMBER'"},
        {"#sequence 1 2", "Line 1 of the patch list is not '#sequence NUMBER'"},
        {"#sequence 18446744073709551616", "Line 1 of the patch list is not '#sequence NUMBER'"},
        {"#sequence 1\n\n#sequence 2\n", "The patch list has more than one sequence line (lines 1 and 3)"},
    };
    for (const auto& c : cases) {
        const auto line = find_sequence_line(c.text);
        ASSERT_FALSE(line) << c.text;
        EXPECT_EQ(line.error().full(), c.error) << c.text;
    }
}

// first_line_not_utf8 returns the one-based index of the first invalid line, or nothing. An
// encoded surrogate counts as invalid. without_byte_order_mark removes only the three-byte UTF-8
// mark and leaves the UTF-16 little-endian mark in place.
TEST(PatchListText, NamesTheFirstLineThatIsNotUtf8) {
    EXPECT_EQ(first_line_not_utf8("1 \u00E9t\u00E9.thor\n2 b.thor"), std::nullopt);
    EXPECT_EQ(first_line_not_utf8("1 a.thor\n2 \xE9t\xE9.thor\n3 \xFF"), 2u);
    EXPECT_EQ(first_line_not_utf8("\xED\xA0\x80"), 1u);  // a surrogate
    EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBF#sequence 1"), "#sequence 1");
    EXPECT_EQ(without_byte_order_mark("\xFF\xFE#"), "\xFF\xFE#");
}

}  // namespace
}  // namespace halvern::patcher
