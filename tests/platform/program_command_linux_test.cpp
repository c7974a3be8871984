/*
 * Tests how the Linux shell turns a program path and a parameter string into the words to run.
 * Parameters split on runs of spaces with no quoting. Plain executables start as themselves, while
 * .exe programs, in either letter case, start through a wine found on the given search path.
 */
#include "src/platform/linux/program_command_linux.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch_folder.hpp"

namespace halvern::platform::linux_gtk {
namespace {

using Words = std::vector<std::string>;

TEST(ProgramCommand, ParametersSplitOnRunsOfSpacesWithoutQuoting) {
    EXPECT_EQ(split_parameters(""), Words{});
    EXPECT_EQ(split_parameters(" "), Words{});
    EXPECT_EQ(split_parameters(" -t:a b  ann server -1sak1"),
              (Words{"-t:a", "b", "ann", "server", "-1sak1"}));
    // Quote marks stay in the words as plain bytes and a tab does not separate, so the tab stays
    // inside the second word.
    EXPECT_EQ(split_parameters(" \"a b\"\tc"), (Words{"\"a", "b\"\tc"}));
}

TEST(ProgramCommand, ExecutablesStartDirectly) {
    const auto command = program_command("/game/start.sh", " -1sak1", "");
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (Words{"/game/start.sh", "-1sak1"}));
}

TEST(ProgramCommand, WindowsProgramsStartThroughWineFoundOnThePath) {
    const archive::testing::ScratchFolder folder;
    std::filesystem::create_directories(folder / "bin");
    const auto wine = folder / "bin" / "wine";
    // The stub needs only to be an executable file in bin for the search to pick it.
    std::ofstream(wine) << "#!/bin/sh\n";
    std::filesystem::permissions(wine, std::filesystem::perms::owner_all);
    // Neither the missing folder nor the empty entry between the colons stops the search before it
    // reaches bin.
    const std::string search_path = "/nonexistent::" + (folder / "bin").string();

    for (const char* game : {"/game/Halvern.exe", "/game/HALVERN.EXE"}) {
        const auto command = program_command(game, " a", search_path);
        ASSERT_TRUE(command);
        EXPECT_EQ(*command, (Words{wine.string(), game, "a"}));
    }
    const auto without_wine = program_command("/game/Halvern.exe", "", "/nonexistent");
    ASSERT_FALSE(without_wine);
    EXPECT_EQ(without_wine.error().full(), "wine is not installed");
}

}  // namespace
}  // namespace halvern::platform::linux_gtk
