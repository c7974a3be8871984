/*
 * Implements the token bucket. refill adds elapsed time times the rate, capped at the burst, and
 * both admit and wait refill first so they judge the allowance as of `now`. The allowance starts
 * at zero, so the first chunk passes and puts it into debt.
 */
#include "src/patcher/transport/download_rate_limit.hpp"

#include <algorithm>
#include <cmath>

namespace halvern::patcher::transport {

DownloadRateLimit::DownloadRateLimit(std::uint64_t bytes_per_second, Clock::time_point start)
    : bytes_per_second_(static_cast<double>(bytes_per_second)),
      burst_(bytes_per_second_ / 4),
      refilled_(start) {}

void DownloadRateLimit::refill(Clock::time_point now) {
    // A time at or before the last refill adds nothing, so an earlier `now` cannot lower the
    // allowance or move `refilled_` back.
    if (now <= refilled_) return;
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    allowance_ = std::min(burst_, allowance_ + seconds * bytes_per_second_);
    refilled_ = now;
}

bool DownloadRateLimit::admit(std::size_t bytes, Clock::time_point now) {
    refill(now);
    // Only debt refuses a chunk; at exactly zero it passes and is charged in full.
    if (allowance_ < 0) return false;
    allowance_ -= static_cast<double>(bytes);
    return true;
}

DownloadRateLimit::Clock::duration DownloadRateLimit::wait(Clock::time_point now) {
    refill(now);
    if (allowance_ >= 0) return Clock::duration::zero();
    // For example, a debt of 50,000 bytes at 1,000,000 bytes per second means 0.05 s, rounded up
    // to the clock's next tick so that the caller never wakes too early.
    const double seconds = -allowance_ / bytes_per_second_;
    return std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace halvern::patcher::transport
