// A loose file that names the running launcher's own file: the running file moves aside, the new one takes
// its name, and the launcher knows it is to restart.

#include <gtest/gtest.h>

#include "src/patcher/apply/apply_patch.hpp"
#include "src/patcher/apply/running_launcher.hpp"
#include "src/patcher/core/install_patch.hpp"
#include "src/platform/running_program.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::PatchContents;

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

class LauncherReplacement : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(executable_, "the running launcher");
        fs::permissions(executable_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    common::Status apply_loose(const PatchContents& contents) {
        PatchContents loose = contents;
        loose.merge = false;
        testing::write_thor(game_ / "patch.thor", loose);
        ApplyOptions options;
        options.launcher = &launcher_;
        return apply_patch(game_.path(), game_ / "patch.thor", options);
    }

    ScratchFolder game_;
    fs::path executable_ = game_ / "Halvern_Launcher";
    RunningLauncher launcher_{executable_};
};

TEST_F(LauncherReplacement, MovesTheRunningFileAsideOnceAndKeepsItsPermissions) {
    ASSERT_TRUE(apply_loose({.files = {{"Halvern_Launcher", "the new launcher"}, {"data\\a.txt", "a"}}}));
    EXPECT_EQ(read_file(executable_), "the new launcher");
    EXPECT_EQ(read_file(set_aside_path_of(executable_)), "the running launcher");
    EXPECT_EQ(read_file(game_ / "data" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(game_ / "Halvern_Launcher.new"));
    EXPECT_EQ(fs::status(executable_).permissions(),
              fs::status(set_aside_path_of(executable_)).permissions());
    EXPECT_TRUE(launcher_.restart_due());

    // The running file is aside already: a later patch replaces the new file like any other.
    ASSERT_TRUE(apply_loose({.files = {{"Halvern_Launcher", "a newer launcher"}}}));
    EXPECT_EQ(read_file(executable_), "a newer launcher");
    EXPECT_EQ(read_file(set_aside_path_of(executable_)), "the running launcher");
    EXPECT_FALSE(fs::exists(game_ / "Halvern_Launcher.new"));
}

TEST_F(LauncherReplacement, ComparesNamesAsTheSystemDoes) {
    ASSERT_TRUE(apply_loose({.files = {{"HALVERN_LAUNCHER", "the new launcher"}}}));
    EXPECT_EQ(launcher_.replaced(), kNamesIgnoreCase);
    EXPECT_EQ(fs::exists(set_aside_path_of(executable_)), kNamesIgnoreCase);
    EXPECT_EQ(read_file(executable_), kNamesIgnoreCase ? "the new launcher" : "the running launcher");

    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    const Case cases[] = {
        {"game/Halvern_Launcher", "game/Halvern_Launcher", true},
        {"game/./Halvern_Launcher", "game/Halvern_Launcher", true},
        {"game/halvern_launcher", "game/Halvern_Launcher", kNamesIgnoreCase},
        {"game/Halvern_Launcher.old", "game/Halvern_Launcher", false},
        {"other/Halvern_Launcher", "game/Halvern_Launcher", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::same_file_name(c.first, c.second), c.same) << c.first << " and " << c.second;
}

// A launcher restarted without the cache recording the patch that replaced it would apply it again, and
// restart again.
TEST_F(LauncherReplacement, ACacheThatCannotBeWrittenHoldsTheRestart) {
    testing::write_thor(game_ / "patch.thor", {.files = {{"Halvern_Launcher", "new"}}, .merge = false});
    const DownloadedPatch patch{.name = "patch.thor", .index = 2, .path = game_ / "patch.thor"};
    fs::create_directories(game_ / "cache-is-a-folder");
    ApplyOptions options;
    options.launcher = &launcher_;
    ASSERT_TRUE(install_patch(game_.path(), patch, game_ / "cache-is-a-folder", options));
    EXPECT_TRUE(launcher_.replaced());
    EXPECT_FALSE(launcher_.restart_due());
}

TEST_F(LauncherReplacement, AStartRemovesTheSetAsideFile) {
    remove_set_aside_launcher(executable_);  // nothing there: nothing happens
    write_file(set_aside_path_of(executable_), "the replaced launcher");
    remove_set_aside_launcher(executable_);
    EXPECT_FALSE(fs::exists(set_aside_path_of(executable_)));
    EXPECT_EQ(read_file(executable_), "the running launcher");
}

}  // namespace
}  // namespace halvern::patcher
