#pragma once

// A token bucket shared by every transfer of a reactor. Allowance grows at the rate, up to a quarter
// second's worth; a chunk is let through whenever the allowance is not negative, and its bytes are charged
// in full, so the allowance may go into debt by one chunk, which the transfers then wait off together. Over
// any stretch of time at most a quarter second's worth and one chunk more than the rate passes.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace halvern::patcher::transport {

class DownloadRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    DownloadRateLimit(std::uint64_t bytes_per_second, Clock::time_point start);

    // Whether a chunk of `bytes` may be handed over at `now`; when it may, its bytes are charged.
    bool admit(std::size_t bytes, Clock::time_point now);
    // How long from `now` until a chunk may pass again.
    Clock::duration wait(Clock::time_point now);

private:
    void refill(Clock::time_point now);

    double bytes_per_second_;
    double burst_;
    double allowance_ = 0;
    Clock::time_point refilled_;
};

}  // namespace halvern::patcher::transport
