/*
 * Tests open_log_file and log_to_file. A log goes into the first listed folder where it can be
 * created, and rotates into numbered old files at a set size. It takes both the default logger's
 * records and its own, and takes nothing once the returned handle is destroyed. ScratchFolder
 * gives each test an empty folder.
 */
#include "src/common/log_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/details/os.h>
#include <spdlog/spdlog.h>

#include <set>
#include <string>

#include "tests/support/scratch_folder.hpp"

namespace halvern::common {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;

// Collects only the names, as a set, so comparisons ignore directory order.
std::set<std::string> file_names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Each record is 71 characters ("record ", three digits, a space and 60 x's) plus what the logger
// adds. 200 of them therefore far exceed three files of 1000 bytes.
std::string record(int number) { return fmt::format("record {:03} {}", number, std::string(60, 'x')); }

const std::set<std::string> kThreeFiles{"launcher.log", "launcher.1.log", "launcher.2.log"};

TEST(LogFile, RotationKeepsTheFileAndTwoOldOnesEachAboutTheSetSize) {
    const ScratchFolder folder;
    {
        // The enclosing scope closes the log before its files are inspected.
        const auto log = open_log_file({folder.path()}, "launcher.log", {.max_size = 1000, .old_files = 2});
        ASSERT_TRUE(log) << log.error().full();
        for (int number = 0; number < 200; ++number) log_to_file(LogLevel::Info, record(number));
    }
    EXPECT_EQ(file_names_in(folder.path()), kThreeFiles);
    // Every file, current or old, stays within max_size.
    for (const auto& name : kThreeFiles) EXPECT_LE(fs::file_size(folder / name), 1000u) << name;
    // The newest record is in the current file, and the first has rotated out of all three files.
    EXPECT_NE(read_file(folder / "launcher.log").find(record(199)), std::string::npos);
    for (const auto& name : kThreeFiles)
        EXPECT_EQ(read_file(folder / name).find(record(0)), std::string::npos);
}

// Two launchers of the same name write one file, each rotating it by its own count: neither fails, and
// there are never more than three files. (Windows renames no file another handle holds: there a rotation
// that fails starts the file afresh.)
TEST(LogFile, TwoWritersOfOneFileRotateWithoutFailing) {
    const ScratchFolder folder;
    {
        const LogFileRotation rotation{.max_size = 1000, .old_files = 2};
        // Both handles are open at the same time on one path.
        const auto first = open_log_file({folder.path()}, "launcher.log", rotation);
        const auto second = open_log_file({folder.path()}, "launcher.log", rotation);
        ASSERT_TRUE(first && second);
        for (int number = 0; number < 200; ++number) log_to_file(LogLevel::Info, record(number));
    }
    const auto names = file_names_in(folder.path());
    EXPECT_TRUE(names.contains("launcher.log"));
    // Only the three expected names may appear; which old files exist depends on how the two
    // writers' rotations interleave.
    for (const auto& name : names) EXPECT_TRUE(kThreeFiles.contains(name)) << name;
}

TEST(LogFile, GoesToTheFirstFolderThatCanHoldItOrNowhere) {
    const ScratchFolder folder;
    // A plain file where a folder is expected makes any path below it impossible to create.
    archive::testing::write_file(folder / "not-a-folder", "a file");
    const fs::path blocked = folder / "not-a-folder" / "game";
    {
        // The second folder does not exist yet, so open_log_file must create it before opening the
        // file there.
        const auto log = open_log_file({blocked, folder / "data" / "Product"}, "launcher.log");
        ASSERT_TRUE(log) << log.error().full();
        EXPECT_EQ((*log)->path(), folder / "data" / "Product" / "launcher.log");
        log_to_file(LogLevel::Info, "in the second folder");
        EXPECT_NE(read_file((*log)->path()).find("in the second folder"), std::string::npos);
    }
    const auto none = open_log_file({blocked}, "launcher.log");
    ASSERT_FALSE(none);
    // Only the outermost message is compared, since the underlying system error varies.
    EXPECT_EQ(none.error().plain(), "Failed to open the log file");
    // Nothing to write to: the record goes nowhere.
    log_to_file(LogLevel::Error, "nowhere");
}

TEST(LogFile, TakesTheDefaultLoggersRecordsAndItsOwnWhileItIsOpen) {
    const ScratchFolder folder;
    fs::path path;
    {
        const auto log = open_log_file({folder.path()}, "launcher.log");
        ASSERT_TRUE(log);
        path = (*log)->path();
        spdlog::info("shown on the console too");
        log_to_file(LogLevel::Warning, "for the file alone");
    }
    // Once the handle is gone, neither the default logger nor log_to_file may reach the file.
    spdlog::info("after the file closed");
    log_to_file(LogLevel::Info, "after the file closed");
    const std::string text = read_file(path);
    // Each line carries the process id in brackets, just before the level.
    const std::string process = fmt::format("[{}]", spdlog::details::os::pid());
    EXPECT_NE(text.find(process + " [info] shown on the console too"), std::string::npos) << text;
    EXPECT_NE(text.find(process + " [warning] for the file alone"), std::string::npos) << text;
    EXPECT_EQ(text.find("after the file closed"), std::string::npos) << text;
}

}  // namespace
}  // namespace halvern::common
