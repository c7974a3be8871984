#include "src/patcher/core/update_lock.hpp"

#include <gtest/gtest.h>

#include "tests/archive/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

TEST(UpdateLockTest, SecondLockInTheSameProcessFailsUntilTheFirstIsReleased) {
    auto first = take_update_lock();
    ASSERT_TRUE(first) << first.error().full();
    auto second = take_update_lock();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().full(), "the file is already locked");

    release_update_lock(*first);
    auto third = take_update_lock();
    EXPECT_TRUE(third);
}

// On a file of its own, so that it never contends with the test above when tests run in parallel.
TEST(UpdateLockTest, ClosingTheFileReleasesTheLock) {
    archive::testing::ScratchFolder scratch;
    const auto path = scratch.path() / "x.lock";
    {
        auto held = platform::ExclusiveFileLock::acquire(path);
        ASSERT_TRUE(held);
        EXPECT_FALSE(platform::ExclusiveFileLock::acquire(path));
    }
    EXPECT_TRUE(platform::ExclusiveFileLock::acquire(path));
}

TEST(UpdateLockTest, LockFileIsNamedAfterThePatcher) {
    EXPECT_EQ(update_lock_path("/tmp", "Halvern_Launcher"),
              std::filesystem::path("/tmp/Halvern_Launcher.lock"));
}

}  // namespace
}  // namespace halvern::patcher
