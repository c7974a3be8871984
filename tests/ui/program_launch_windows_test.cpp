// The game started through the Windows shell from a folder whose name is neither ASCII nor in the ANSI
// code page, as a Thai player's game folder is.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/common/utf8_path.hpp"
#include "src/platform/platform.hpp"
#include "src/ui/program_launch.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::ui {
namespace {

namespace fs = std::filesystem;

TEST(ProgramLaunchOnWindows, AGameInAFolderWithThaiLettersStarts) {
    archive::testing::ScratchFolder scratch;
    const std::string thai = "\xE0\xB9\x80\xE0\xB8\x81\xE0\xB8\xA1";  // "เกม", a game
    const fs::path game_folder = scratch.path() / common::path_from_utf8(thai);
    fs::create_directories(game_folder);
    const auto tests = platform::executable_path();
    ASSERT_TRUE(tests);
    fs::copy_file(tests->parent_path() / "fake_game.exe", game_folder / "game.exe");

    const auto shell = platform::create_window_shell();
    const auto outcome = launch_program(*shell, scratch.path(), thai + "\\game.exe", {"-1sak1"});
    ASSERT_TRUE(outcome) << outcome.error().full();
    EXPECT_EQ(*outcome, platform::StartOutcome::Started);

    const fs::path record = game_folder / "started.txt";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the game finishes its one line
    EXPECT_EQ(archive::testing::read_file(record), "-1sak1\n");
}

}  // namespace
}  // namespace halvern::ui
