/*
 * Tests OwnedHandle by giving it record_release as its release function, so each handle given back
 * is appended to one shared list that the tests then compare. SetUp empties that list before each
 * test, because the list is static and outlives every test. The cases cover moves, replacement by
 * assignment, repeated reset, take and the no-handle value.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "src/platform/owned_handle.hpp"

namespace halvern::platform {
namespace {

// Every handle given back, in order, so that a handle released twice or never shows.
std::vector<NativeHandle>& released() {
    // A function-local static, so the plain release function, which can capture nothing, can still
    // reach it.
    static std::vector<NativeHandle> handles;
    return handles;
}
void record_release(NativeHandle handle) noexcept { released().push_back(handle); }

using Recorded = OwnedHandle<record_release>;

class OwnedHandleRelease : public ::testing::Test {
protected:
    void SetUp() override { released().clear(); }
};

TEST_F(OwnedHandleRelease, HappensOnceWhenTheLastOwnerGoes) {
    {
        Recorded first(7);
        Recorded second(std::move(first));
        Recorded third;
        third = std::move(second);
        // Both moved-from owners test false, and only third gives 7 back, at the closing brace.
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        EXPECT_EQ(third.get(), 7);
        EXPECT_TRUE(released().empty());
    }
    EXPECT_EQ(released(), std::vector<NativeHandle>{7});
}

TEST_F(OwnedHandleRelease, OfTheHandleReplacedHappensAtTheAssignment) {
    Recorded kept(3);
    kept = Recorded(4);
    EXPECT_EQ(released(), std::vector<NativeHandle>{3});
    kept.reset();
    // The second reset finds no handle, so 4 appears only once in the list.
    kept.reset();
    EXPECT_EQ(released(), (std::vector<NativeHandle>{3, 4}));
}

TEST_F(OwnedHandleRelease, IsLeftToTheCallerWhoTakesTheHandle) {
    NativeHandle taken = kNoHandle;
    {
        Recorded handle(5);
        taken = handle.take();
    }
    EXPECT_EQ(taken, 5);
    EXPECT_TRUE(released().empty());
}

TEST_F(OwnedHandleRelease, NeverHappensForNoHandle) {
    {
        Recorded none;
        // kNoHandle, the value a failed open would give, counts as holding nothing and is never
        // released.
        Recorded failed_open(kNoHandle);
        EXPECT_FALSE(failed_open);
    }
    EXPECT_TRUE(released().empty());
}

}  // namespace
}  // namespace halvern::platform
