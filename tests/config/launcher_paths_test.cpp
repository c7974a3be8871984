/*
 * Checks that launcher_paths derives every file from the patcher name. The configuration file,
 * cache and download folder go in the game folder; the lock file goes in the temporary folder.
 * That folder is passed as a Result, so its failure is kept only in lock_file.
 * resolve_launcher_paths takes the name from the running executable.
 */
#include "src/config/launcher_paths.hpp"

#include <gtest/gtest.h>

namespace halvern::config {
namespace {

TEST(LauncherPaths, FilesAreNamedAfterThePatcherInTheGameAndTemporaryFolders) {
    const auto paths = launcher_paths("Halvern_Launcher", "/games/halvern", std::filesystem::path("/tmp"));
    EXPECT_EQ(paths.patcher_name, "Halvern_Launcher");
    EXPECT_EQ(paths.game_folder, "/games/halvern");
    EXPECT_EQ(paths.configuration_file, "/games/halvern/Halvern_Launcher.yml");
    EXPECT_EQ(paths.cache_file, "/games/halvern/Halvern_Launcher.dat");
    EXPECT_EQ(paths.download_folder, "/games/halvern/Halvern_Launcher.downloads");
    ASSERT_TRUE(paths.lock_file);
    EXPECT_EQ(*paths.lock_file, "/tmp/Halvern_Launcher.lock");

    // The name is taken as a file name whose extension is replaced.
    EXPECT_EQ(launcher_paths("Halvern.Launcher", "/g", std::filesystem::path("/t")).cache_file,
              "/g/Halvern.dat");
}

TEST(LauncherPaths, AnUnknownTemporaryFolderIsKeptAsTheLockFilesError) {
    const auto paths =
        launcher_paths("Halvern_Launcher", "/games/halvern", common::fail("no temporary folder"));
    EXPECT_EQ(paths.cache_file, "/games/halvern/Halvern_Launcher.dat");
    ASSERT_FALSE(paths.lock_file);
    EXPECT_EQ(paths.lock_file.error().full(), "no temporary folder");
}

TEST(LauncherPaths, TheRunningLaunchersNameComesFromItsExecutable) {
    const auto paths = resolve_launcher_paths("/games/halvern");
    ASSERT_TRUE(paths) << paths.error().full();
    // The test executable's file stem, config_tests, becomes the patcher name.
    EXPECT_EQ(paths->patcher_name, "config_tests");
    EXPECT_EQ(paths->configuration_file, "/games/halvern/config_tests.yml");
}

}  // namespace
}  // namespace halvern::config
