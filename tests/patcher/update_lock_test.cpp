#include "src/patcher/core/update_lock.hpp"

#include <gtest/gtest.h>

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

TEST(UpdateLockTest, ClosingTheFileReleasesTheLock) {
    {
        auto held = take_update_lock();
        ASSERT_TRUE(held);
    }
    EXPECT_TRUE(take_update_lock());
}

TEST(UpdateLockTest, LockFileIsNamedAfterThePatcher) {
    EXPECT_EQ(update_lock_path("/tmp", "Halvern_Launcher"),
              std::filesystem::path("/tmp/Halvern_Launcher.lock"));
}

}  // namespace
}  // namespace halvern::patcher
