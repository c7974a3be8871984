#pragma once

// Download progress accounting: bytes are summed across all transfers, and at most one speed report
// leaves per second.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace halvern::patcher {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline SteadyClock system_steady_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

class ProgressMeter {
public:
    explicit ProgressMeter(std::chrono::steady_clock::time_point start) : last_report_time_(start) {}

    // Counts a received chunk. Once a whole second has passed since the last report, gives the speed over
    // that interval in bytes per second and starts a new interval.
    std::optional<std::uint64_t> add(std::uint64_t bytes, std::chrono::steady_clock::time_point now);

private:
    std::uint64_t bytes_since_report_ = 0;
    std::chrono::steady_clock::time_point last_report_time_;
};

// Bytes over seconds, computed in 32-bit floating point and rounded half away from zero, saturating to
// the range of an unsigned 64-bit integer.
std::uint64_t bytes_per_second(std::uint64_t bytes, std::chrono::nanoseconds elapsed);

}  // namespace halvern::patcher
