/*
 * Tests render_status_script, which turns each PatchingStatus alternative into one call of the
 * matching page function. Strings go through json_string_literal, and counts are written as plain
 * decimal integers at full 64-bit width. An Error is shown with its context chain joined by ": ".
 * The second suite pins exactly which characters json_string_literal escapes and which pass
 * through unchanged.
 */
#include "src/ui/status_script.hpp"

#include <gtest/gtest.h>

namespace halvern::ui {
namespace {

using namespace events::patching_status;

// PrintTo lets googletest print a failing case as its expected script instead of raw bytes.
struct ScriptCase {
    events::PatchingStatus status;
    std::string script;
    friend void PrintTo(const ScriptCase& test_case, std::ostream* out) { *out << test_case.script; }
};

class StatusScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(StatusScriptTest, RendersOneScriptCall) {
    EXPECT_EQ(render_status_script(GetParam().status), GetParam().script);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStatus, StatusScriptTest,
    ::testing::Values(
        ScriptCase{Ready{}, "patchingStatusReady()"},
        ScriptCase{Error{common::Error("bad \"x\"\nnext")}, R"(patchingStatusError("bad \"x\"\nnext"))"},
        ScriptCase{Error{common::Error("Channel was closed").context("Failed to download patches")},
                   R"(patchingStatusError("Failed to download patches: Channel was closed"))"},
        ScriptCase{Downloading{3, 10, 1048576, 12897484, 83886080},
                   "patchingStatusDownloading(3, 10, 1048576, 12897484, 83886080)"},
        ScriptCase{Downloading{0, 4, 0}, "patchingStatusDownloading(0, 4, 0, 0, 0)"},
        // 2^53: the largest count a script number holds exactly.
        ScriptCase{Downloading{1, 2, 3, 9007199254740992u, 9007199254740992u},
                   "patchingStatusDownloading(1, 2, 3, 9007199254740992, 9007199254740992)"},
        ScriptCase{Downloading{0, 0, 18446744073709551615u, 18446744073709551615u, 18446744073709551615u},
                   "patchingStatusDownloading(0, 0, 18446744073709551615, 18446744073709551615, "
                   "18446744073709551615)"},
        ScriptCase{Installing{4294967295u, 7}, "patchingStatusInstalling(4294967295, 7)"},
        ScriptCase{PatchApplied{"a/b.thor"}, R"(patchingStatusPatchApplied("a/b.thor"))"},
        ScriptCase{CurrentPatch{"2024-01-01.thor", true},
                   R"(patchingStatusCurrentPatch("2024-01-01.thor", true))"},
        ScriptCase{CurrentPatch{"x.thor", false}, R"(patchingStatusCurrentPatch("x.thor", false))"}));

struct LiteralCase {
    std::string text;
    std::string literal;
    // PrintToString shows the text with escapes, so control characters in a failing case stay
    // visible.
    friend void PrintTo(const LiteralCase& test_case, std::ostream* out) {
        *out << ::testing::PrintToString(test_case.text);
    }
};

class JsonStringLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(JsonStringLiteralTest, EscapesExactlyTheRequiredCharacters) {
    EXPECT_EQ(json_string_literal(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, JsonStringLiteralTest,
    ::testing::Values(LiteralCase{"", R"("")"}, LiteralCase{"\"\\", R"("\"\\")"},
                      LiteralCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      LiteralCase{std::string("a\x07z\x00\x1f", 5), R"("a\u0007z\u0000\u001f")"},
                      LiteralCase{"\x7f", "\"\x7f\""}, LiteralCase{"caf\xc3\xa9/dir", "\"caf\xc3\xa9/dir\""},
                      LiteralCase{"\xe2\x80\xa8", "\"\xe2\x80\xa8\""}));

}  // namespace
}  // namespace halvern::ui
