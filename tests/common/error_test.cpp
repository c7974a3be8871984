#include "src/common/error.hpp"

#include <gtest/gtest.h>

namespace halvern::common {
namespace {

TEST(Error, RendersChainThreeWays) {
    const Error bare("Specified working directory is invalid or inaccessible");
    EXPECT_EQ(bare.full(), "Specified working directory is invalid or inaccessible");
    EXPECT_EQ(bare.report(), "Specified working directory is invalid or inaccessible");

    const Error chain =
        Error("missing field `create_grf`").context("Invalid configuration").context("Cannot start");
    EXPECT_EQ(chain.plain(), "Cannot start");
    EXPECT_EQ(chain.full(), "Cannot start: Invalid configuration: missing field `create_grf`");
    EXPECT_EQ(chain.report(),
              "Cannot start\n\nCaused by:\n    Invalid configuration\n    missing field `create_grf`");
    EXPECT_EQ(chain.causes(),
              (std::vector<std::string>{"Invalid configuration", "missing field `create_grf`"}));
}

TEST(Error, WithContextWrapsOnlyFailures) {
    EXPECT_EQ(with_context(Result<int>(7), "outer").value(), 7);
    const auto failed = with_context(Result<int>(fail("inner")), "outer");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full(), "outer: inner");
}

}  // namespace
}  // namespace halvern::common
