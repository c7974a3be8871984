/*
 * Accumulates received bytes and turns them into at most one speed figure per second of
 * steady-clock time. ProgressMeter::add keeps a running byte count and the time of the last
 * report. Once a second has passed, it hands both to bytes_per_second, then resets them so the
 * next interval starts at `now`.
 */
#include "src/patcher/core/progress_meter.hpp"

#include <cmath>
#include <limits>

namespace halvern::patcher {

std::optional<std::uint64_t> ProgressMeter::add(std::uint64_t bytes,
                                                std::chrono::steady_clock::time_point now) {
    bytes_since_report_ += bytes;
    const auto elapsed = now - last_report_time_;
    // Short of a full second the bytes stay counted and nothing is reported; a call 400 ms after
    // the last report only adds.
    if (elapsed < std::chrono::seconds(1)) return std::nullopt;
    const std::uint64_t speed = bytes_per_second(bytes_since_report_, elapsed);
    last_report_time_ = now;
    bytes_since_report_ = 0;
    return speed;
}

std::uint64_t bytes_per_second(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
    // Whole seconds and the nanosecond remainder are turned into float separately, so that a large
    // nanosecond count is not rounded as one number.
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanoseconds = elapsed - whole_seconds;
    const float seconds =
        static_cast<float>(whole_seconds.count()) + static_cast<float>(nanoseconds.count()) / 1e9f;
    const float speed = std::round(static_cast<float>(bytes) / seconds);
    // This turns zero, negative and NaN speeds into 0; NaN comes from 0 bytes over a zero
    // interval. For example, 3,000,000 bytes over 1.5 s rounds to 2,000,000.
    if (!(speed > 0.0f)) return 0;
    // 2^64 is exactly representable; every float below it converts without overflow.
    if (speed >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(speed);
}

}  // namespace halvern::patcher
