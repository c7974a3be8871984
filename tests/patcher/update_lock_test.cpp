#include "src/patcher/core/update_lock.hpp"

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

TEST(UpdateLockTest, SecondLockInTheSameProcessFailsUntilTheFirstIsReleased) {
    archive::testing::ScratchFolder scratch;
    const auto path = scratch.path() / "x.lock";
    auto first = take_update_lock(path);
    ASSERT_TRUE(first) << first.error().full();
    auto second = take_update_lock(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().full(), "the file is already locked");

    release_update_lock(*first);
    auto third = take_update_lock(path);
    EXPECT_TRUE(third);
}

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

}  // namespace
}  // namespace halvern::patcher
