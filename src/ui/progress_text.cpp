/*
 * Formats the console's download line from a Downloading report: a 20-cell bar, both byte counts
 * in one unit, the rate, and a rounded-up time left. RecentRate keeps the last five reported rates
 * in a ring whose mean can be passed in as the rate, so the time left moves smoothly.
 */
#include "src/ui/progress_text.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "src/common/byte_size.hpp"
#include "src/ui/console_front_end.hpp"

namespace halvern::ui {

namespace {

constexpr std::size_t kBarWidth = 20;
constexpr std::uint64_t kMaxHours = 99;

std::string bar(std::uint64_t received, std::uint64_t expected) {
    // An unknown total (0) draws an empty bar, and received bytes beyond the total fill it no
    // further; 40 of 80 fills 10 of the 20 cells.
    const double fraction =
        expected == 0 ? 0.0 : std::min(1.0, static_cast<double>(received) / static_cast<double>(expected));
    const auto filled = static_cast<std::size_t>(fraction * kBarWidth);
    std::string drawn(kBarWidth + 2, ' ');
    drawn.front() = '[';
    std::fill_n(drawn.begin() + 1, filled, '#');
    drawn.back() = ']';
    return drawn;
}

}  // namespace

std::string byte_progress_text(std::uint64_t received, std::uint64_t expected) {
    const common::ByteUnit unit = common::binary_unit_for(expected);
    if (unit.size == 1) return fmt::format("{} of {} {}", received, expected, unit.name);
    const auto in_unit = [&unit](std::uint64_t bytes) {
        return static_cast<double>(bytes) / static_cast<double>(unit.size);
    };
    return fmt::format("{:.1f} of {:.1f} {}", in_unit(received), in_unit(expected), unit.name);
}

std::optional<std::string> time_left_text(std::uint64_t remaining_bytes, std::uint64_t bytes_per_second) {
    if (remaining_bytes == 0 || bytes_per_second == 0) return std::nullopt;
    // Each step rounds up: 1000 bytes at 300 B/s is 4 s, 61 s becomes 2 min, and 3900 s becomes 65
    // min, shown as "1 h 5 min left".
    const std::uint64_t seconds =
        remaining_bytes / bytes_per_second + (remaining_bytes % bytes_per_second == 0 ? 0 : 1);
    if (seconds < 60) return fmt::format("{} s left", seconds);
    const std::uint64_t minutes = seconds / 60 + (seconds % 60 == 0 ? 0 : 1);
    if (minutes < 60) return fmt::format("{} min left", minutes);
    const std::uint64_t hours = minutes / 60;
    if (hours > kMaxHours) return fmt::format("over {} h left", kMaxHours);
    if (minutes % 60 == 0) return fmt::format("{} h left", hours);
    return fmt::format("{} h {} min left", hours, minutes % 60);
}

void RecentRate::add(std::uint64_t bytes_per_second) {
    samples_[next_] = bytes_per_second;
    next_ = (next_ + 1) % kSamples;
    // Slots fill from index 0 before the ring wraps, so the first count_ slots always hold exactly
    // the samples that mean reads.
    count_ = std::min(count_ + 1, kSamples);
}

std::uint64_t RecentRate::mean() const {
    if (count_ == 0) return 0;
    // Each sample is divided first, so that the sum cannot overflow.
    std::uint64_t mean = 0;
    std::uint64_t remainders = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        mean += samples_[i] / count_;
        remainders += samples_[i] % count_;
    }
    // Each remainder is below count_, so their sum stays small; samples 7 and 8 give 3 + 4 plus (1
    // + 0) / 2, which is 7.
    return mean + remainders / count_;
}

std::string progress_line(const events::patching_status::Downloading& progress,
                          std::uint64_t bytes_per_second) {
    std::string line = bar(progress.bytes_received, progress.bytes_expected) + " " +
                       byte_progress_text(progress.bytes_received, progress.bytes_expected) + ", " +
                       human_speed(bytes_per_second);
    // Clamped so that more received than expected gives 0 remaining instead of a wrapped huge
    // value.
    const std::uint64_t remaining =
        progress.bytes_expected - std::min(progress.bytes_received, progress.bytes_expected);
    if (const auto time_left = time_left_text(remaining, bytes_per_second)) line += ", " + *time_left;
    return line;
}

}  // namespace halvern::ui
