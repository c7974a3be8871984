#include "src/ui/program_launch.hpp"

#include <gtest/gtest.h>

#include "tests/ui/fake_window_shell.hpp"

namespace halvern::ui {
namespace {

// The order is "-t:" plus the password, then the login, then the literal "server", then the
// configured arguments. Empty credentials still produce the empty login argument, so the positions
// stay fixed.
TEST(ProgramLaunch, LoginArgumentsComeBeforeTheConfiguredOnes) {
    EXPECT_EQ(login_arguments("ann", "se cret", {"-1sak1"}),
              (std::vector<std::string>{"-t:se cret", "ann", "server", "-1sak1"}));
    EXPECT_EQ(login_arguments("", "", {}), (std::vector<std::string>{"-t:", "", "server"}));
}

// Each argument gets one leading space and is never quoted or escaped. An argument with a space,
// such as "-t:a b", is passed through unchanged, and an empty list gives an empty string.
TEST(ProgramLaunch, ParameterTextPrefixesEachArgumentWithASpaceWithoutQuoting) {
    EXPECT_EQ(parameter_text({}), "");
    EXPECT_EQ(parameter_text({"-1sak1"}), " -1sak1");
    EXPECT_EQ(parameter_text({"-t:a b", "ann", "server", "\"q\""}), " -t:a b ann server \"q\"");
}

// With no setting, the game ends the launcher and setup does not. An explicit true or false
// overrides both defaults.
TEST(ProgramLaunch, ExitRules) {
    struct Case {
        Program program;
        std::optional<bool> exit_on_success;
        bool ends;
    };
    const Case cases[] = {
        {Program::Game, std::nullopt, true},   {Program::Game, true, true},  {Program::Game, false, false},
        {Program::Setup, std::nullopt, false}, {Program::Setup, true, true}, {Program::Setup, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ends_launcher_after_start(c.program, c.exit_on_success), c.ends)
            << (c.program == Program::Game ? "game " : "setup ") << c.exit_on_success.value_or(-1);
    }
}

// "Halvern.exe" is relative, so it is joined under the game folder; "/opt/game/setup" is absolute
// and used as given. No arguments leave nothing after the "|".
TEST(ProgramLaunch, RelativePathsAreJoinedToTheGameFolderAbsoluteOnesKept) {
    testing::FakeWindowShell shell;
    ASSERT_TRUE(launch_program(shell, "/games/halvern", "Halvern.exe", {"-1sak1"}));
    ASSERT_TRUE(launch_program(shell, "/games/halvern", "/opt/game/setup", {}));
    EXPECT_EQ(shell.calls, (testing::Calls{"start_program /games/halvern/Halvern.exe| -1sak1",
                                           "start_program /opt/game/setup|"}));
}

// The bytes of the folder and file names must reach the shell unchanged, with no conversion on the
// way.
TEST(ProgramLaunch, PathsInAnyScriptReachTheShellExactly) {
    testing::FakeWindowShell shell;
    const std::string thai = "\xE0\xB9\x80\xE0\xB8\x81\xE0\xB8\xA1";  // a Thai folder name
    const std::string korean = "\xEA\xB2\x8C\xEC\x9E\x84.exe";        // a Korean file name
    ASSERT_TRUE(launch_program(shell, "/games/halvern", thai + "/" + korean, {}));
    EXPECT_EQ(shell.calls, testing::Calls{"start_program /games/halvern/" + thai + "/" + korean + "|"});
}

// launch_program passes on a NotStarted outcome from the shell rather than turning it into an
// error.
TEST(ProgramLaunch, ReportsTheShellsOutcome) {
    testing::FakeWindowShell shell;
    shell.start_outcome = platform::StartOutcome::NotStarted;
    EXPECT_EQ(launch_program(shell, "/games/halvern", "a", {}), platform::StartOutcome::NotStarted);
}

// A NUL in either an argument or the path fails with the same error, and the empty call list shows
// the check runs before the shell is asked to start anything.
TEST(ProgramLaunch, NulCharactersAreRefusedBeforeAnythingStarts) {
    testing::FakeWindowShell shell;
    const std::string nul("a\0b", 3);
    for (const auto& [path, arguments] : {std::pair{std::string("game"), std::vector<std::string>{nul}},
                                          std::pair{nul, std::vector<std::string>{}}}) {
        const auto outcome = launch_program(shell, "/games/halvern", path, arguments);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().full(), "strings passed to WinAPI cannot contain NULs");
    }
    EXPECT_TRUE(shell.calls.empty());
}

}  // namespace
}  // namespace halvern::ui
