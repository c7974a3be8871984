/*
 * Tests Error's chain of messages and its three renderings, the Canceled kind, and with_context.
 * It also tests TRY, which returns a failure from the enclosing function, and lift and
 * archive_error, which turn archive errors into Error under a caller's context. Small helpers
 * (half, quarter, even and unboxed) exercise TRY with a value, with a Status and with a move-only
 * type.
 */
#include "src/common/error.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "src/common/archive_error.hpp"

namespace halvern::common {
namespace {

// plain gives only the outermost message. full joins the chain with ": ", outermost first. report
// lists the inner messages indented under "Caused by:".
TEST(Error, RendersChainThreeWays) {
    const Error bare("Specified working directory is invalid or inaccessible");
    EXPECT_EQ(bare.full(), "Specified working directory is invalid or inaccessible");
    EXPECT_EQ(bare.report(), "Specified working directory is invalid or inaccessible");

    // Each context call wraps the error so far, so the last call becomes the outermost message.
    const Error chain =
        Error("missing field `create_grf`").context("Invalid configuration").context("Cannot start");
    EXPECT_EQ(chain.plain(), "Cannot start");
    EXPECT_EQ(chain.full(), "Cannot start: Invalid configuration: missing field `create_grf`");
    EXPECT_EQ(chain.report(),
              "Cannot start\n\nCaused by:\n    Invalid configuration\n    missing field `create_grf`");
    // causes leaves out the outermost message and keeps the inner ones in order.
    EXPECT_EQ(chain.causes(),
              (std::vector<std::string>{"Invalid configuration", "missing field `create_grf`"}));
}

TEST(Error, CanceledKindSurvivesContextAndSetsTheErrorApart) {
    EXPECT_EQ(Error("disk full").kind(), Error::Kind::Failure);
    // Adding context never changes the kind.
    EXPECT_EQ(Error("disk full", {"io error"}).context("outer").kind(), Error::Kind::Failure);
    const Error canceled = Error::canceled("Patching was canceled");
    EXPECT_EQ(canceled.kind(), Error::Kind::Canceled);
    EXPECT_EQ(canceled.context("Failed to apply patches").kind(), Error::Kind::Canceled);
    EXPECT_EQ(with_context(Result<int>(fail(canceled)), "outer").error().kind(), Error::Kind::Canceled);
    // Equality takes the kind into account: the same text with a different kind is not equal.
    EXPECT_NE(canceled, Error("Patching was canceled"));
    EXPECT_EQ(canceled.full(), "Patching was canceled");
}

TEST(Error, WithContextWrapsOnlyFailures) {
    EXPECT_EQ(with_context(Result<int>(7), "outer").value(), 7);
    // with_context passes a success through untouched and puts its text in front of a failure's
    // chain.
    const auto failed = with_context(Result<int>(fail("inner")), "outer");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full(), "outer: inner");
}

Result<int> half(int number) {
    if (number % 2 != 0) return fail(std::to_string(number) + " is odd");
    return number / 2;
}
// Trace for quarter(6): half(6) gives 3, then half(3) fails with "3 is odd", and TRY returns that
// failure.
Result<int> quarter(int number) { return half(TRY(half(number))); }
Status even(int number) {
    // In a Status function, TRY discards the value and only returns early on failure.
    TRY(half(number));
    return {};
}
// A value that can only be moved comes out of TRY whole.
Result<std::unique_ptr<int>> boxed(int number) { return std::make_unique<int>(number); }
// TRY yields the unique_ptr itself, which is then dereferenced for the int.
Result<int> unboxed(int number) { return *TRY(boxed(number)); }

TEST(Try, GivesTheValueOfASuccessAndReturnsAFailure) {
    EXPECT_EQ(quarter(12).value(), 3);
    EXPECT_EQ(quarter(5).error().full(), "5 is odd");
    EXPECT_EQ(quarter(6).error().full(), "3 is odd");
    EXPECT_TRUE(even(4));
    EXPECT_EQ(even(3).error().full(), "3 is odd");
    EXPECT_EQ(unboxed(9).value(), 9);
}

TEST(ArchiveError, BecomesTheDisplayTextUnderTheCallersContext) {
    // lift on a success passes the value through.
    EXPECT_EQ(lift(archive::ArchiveResult<int>(4)).value(), 4);
    const auto missing =
        lift(archive::ArchiveResult<void>(archive::archive_failure(archive::EntryNotFound{"data\\a.txt"})),
             "Failed to read 'data\\a.txt'");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(),
              "Failed to read 'data\\a.txt': failed to find file entry 'data\\a.txt'");
    // With no caller context, the full text is just the archive error's display text.
    EXPECT_EQ(archive_error(archive::ArchiveError::io("disk full")).full(), "io error: disk full");
}

}  // namespace
}  // namespace halvern::common
