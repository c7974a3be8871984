/*
 * Tests the text shown while patches download. byte_progress_text writes received and total counts
 * in the total's unit, and time_left_text turns remaining bytes and a rate into a rounded-up
 * duration. RecentRate averages the last five rate reports, and progress_line joins a 20-cell bar,
 * the counts, the rate and the time left into one line. The edge cases show that zero totals, zero
 * rates and values near the uint64 maximum produce text rather than overflow or a division by
 * zero.
 */
#include "src/ui/progress_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace halvern::ui {
namespace {

// 1 << 20 is 1048576 and fits in int before the widening to uint64.
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A total under 1024 is shown in whole bytes. From 1024 up, both counts use the total's unit with
// one decimal. For example, 12'897'485 / 1048576 is about 12.2999, which shows as 12.3, and 1 MiB
// of 3 GiB is about 0.001 GiB, which shows as 0.0.
TEST(ProgressTextTest, BothCountsInTheUnitOfTheTotal) {
    const struct {
        std::uint64_t received;
        std::uint64_t expected;
        const char* text;
    } cases[] = {
        {0, 0, "0 of 0 B"},
        {512, 1023, "512 of 1023 B"},
        {512, 1024, "0.5 of 1.0 KiB"},
        {12'897'485, 80 * kMiB, "12.3 of 80.0 MiB"},
        {0, 80 * kMiB, "0.0 of 80.0 MiB"},
        {kMiB, 3ull << 30, "0.0 of 3.0 GiB"},
        {5ull << 40, 2000ull << 40, "5.0 of 2000.0 TiB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(byte_progress_text(c.received, c.expected), c.text) << c.received << " of " << c.expected;
    }
}

// Seconds are rounded up, and so are minutes: 59'001 bytes at 1000 B/s is about 59.001 s, which
// makes 60 s and shows as "1 min". Past 59 min the text switches to hours with leftover minutes:
// 3900 s is 1 h 5 min. Past 99 h it caps as "over 99 h". Nothing remaining or a zero rate gives no
// text, and kMax at kMax gives 1 s without overflowing.
TEST(ProgressTextTest, TimeLeftRoundsUpToTheUnitShown) {
    const struct {
        std::uint64_t remaining;
        std::uint64_t rate;
        std::optional<std::string> text;
    } cases[] = {
        {0, 1000, std::nullopt},
        {1000, 0, std::nullopt},
        {1, 1000, "1 s left"},
        {45'000, 1000, "45 s left"},
        {59'001, 1000, "1 min left"},
        {90'000, 1000, "2 min left"},
        {120'000, 1000, "2 min left"},
        {3'540'000, 1000, "59 min left"},
        {3'540'001, 1000, "1 h left"},
        {3'900'000, 1000, "1 h 5 min left"},
        {99 * 3600, 1, "99 h left"},
        {99 * 3600 + 1, 1, "99 h 1 min left"},
        {100 * 3600, 1, "over 99 h left"},
        {kMax, 1, "over 99 h left"},
        {kMax, kMax, "1 s left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_left_text(c.remaining, c.rate), c.text) << c.remaining << " at " << c.rate;
    }
}

// The mean covers only the reports so far, up to the last five, so older values drop out. Five
// kMax reports must average to kMax, which means the sum cannot wrap.
TEST(ProgressTextTest, RecentRateIsTheMeanOfTheLastFiveReports) {
    RecentRate rate;
    EXPECT_EQ(rate.mean(), 0u);
    rate.add(100);
    EXPECT_EQ(rate.mean(), 100u);
    rate.add(300);
    EXPECT_EQ(rate.mean(), 200u);
    for (int i = 0; i < 5; ++i) rate.add(1000);
    EXPECT_EQ(rate.mean(), 1000u);
    for (int i = 0; i < 5; ++i) rate.add(kMax);
    EXPECT_EQ(rate.mean(), kMax);
}

// The bar fills by bytes: 20 of 80 MiB gives 5 of 20 cells. The time left appears only when the
// rate is nonzero and bytes remain; 60 MiB at 512 KiB/s is 120 s, shown as "2 min left".
TEST(ProgressTextTest, TheLineHasBarBytesRateAndTimeLeft) {
    using events::patching_status::Downloading;
    const struct {
        Downloading progress;
        std::uint64_t rate;
        const char* line;
    } cases[] = {
        {Downloading{0, 3, 0}, 0, "[                    ] 0 of 0 B, 0 B/s"},
        {Downloading{1, 3, 0, 20 * kMiB, 80 * kMiB}, 512 * 1024,
         "[#####               ] 20.0 of 80.0 MiB, 512.0 KiB/s, 2 min left"},
        {Downloading{3, 3, 0, 80 * kMiB, 80 * kMiB}, kMiB,
         "[####################] 80.0 of 80.0 MiB, 1.0 MiB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_line(c.progress, c.rate), c.line);
}

}  // namespace
}  // namespace halvern::ui
