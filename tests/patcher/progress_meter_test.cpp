/*
 * Tests two things: ProgressMeter, which sums bytes and reports a speed once an interval of at
 * least a second has passed, and bytes_per_second, which turns a byte count and a duration into a
 * whole number of bytes per second.
 */
#include "src/patcher/core/progress_meter.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace halvern::patcher {
namespace {

using namespace std::chrono_literals;

TEST(ProgressMeterTest, ReportsOnceAWholeSecondHasPassedWithTheBytesOfTheWholeInterval) {
    const auto start = std::chrono::steady_clock::time_point{} + 100s;
    ProgressMeter meter(start);
    EXPECT_EQ(meter.add(1000, start + 400ms), std::nullopt);
    EXPECT_EQ(meter.add(300, start + 1300ms), 1000u);  // 1300 bytes over 1.3 s
    // Only 0.7 s have passed since the interval began at 1.3 s, so nothing is reported.
    EXPECT_EQ(meter.add(500, start + 2000ms), std::nullopt);
    EXPECT_EQ(meter.add(500, start + 2300ms), 1000u);  // a new interval began at 1.3 s
}

struct SpeedCase {
    std::uint64_t bytes;
    std::chrono::nanoseconds elapsed;
    std::uint64_t speed;
    friend void PrintTo(const SpeedCase& test_case, std::ostream* out) {
        *out << std::to_string(test_case.bytes) + " bytes in " + std::to_string(test_case.elapsed.count()) +
                    " ns";
    }
};

class BytesPerSecondTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(BytesPerSecondTest, ComputesInSinglePrecisionRoundingHalvesAwayFromZero) {
    EXPECT_EQ(bytes_per_second(GetParam().bytes, GetParam().elapsed), GetParam().speed);
}

// 5 bytes in 2 s is 2.5, which rounds up to 3. 16,777,217 needs 25 significant bits, one more than
// a float holds.
INSTANTIATE_TEST_SUITE_P(
    Speeds, BytesPerSecondTest,
    ::testing::Values(SpeedCase{3'000'000, 1500ms, 2'000'000}, SpeedCase{5, 2s, 3}, SpeedCase{0, 1s, 0},
                      SpeedCase{16'777'217, 1s, 16'777'216},  // the float has no closer value
                      SpeedCase{std::numeric_limits<std::uint64_t>::max(), 1s,
                                std::numeric_limits<std::uint64_t>::max()}));

}  // namespace
}  // namespace halvern::patcher
