#pragma once

// The worker thread's event loop: one libcurl multi handle drives every transfer of the thread, and the
// loop waits on it with curl_multi_poll. Operations are polled: each offers a `poll()` that gives nothing
// until it is done. `run_until` polls, waits for network activity, a libcurl timer or a wake-up from
// another thread, lets libcurl move the transfers on, and polls again.
//
// A reactor given a download rate shares it among all its transfers: a transfer whose chunk finds the rate
// spent is paused (libcurl keeps the chunk and stops reading its connection) and resumed when the rate
// allows, in the order in which the transfers were held. libcurl's low-speed check skips paused transfers.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "src/patcher/transport/download_rate_limit.hpp"
#include "src/patcher/transport/transfer_limits.hpp"

namespace halvern::patcher::transport {

class HttpTransfer;

class Reactor {
public:
    // A `max_download_rate` of 0 leaves the transfers unlimited.
    explicit Reactor(TransferLimits limits = {}, std::uint64_t max_download_rate = 0);
    ~Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    // Interrupts the current or next wait. Callable from any thread, and harmless after the reactor is gone.
    std::function<void()> waker() const;

    const TransferLimits& limits() const { return limits_; }

    // Makes the next wait end by `deadline` at the latest, so that an operation waiting for a moment polls
    // again then. Waits still end at once for network activity and wake-ups.
    void wake_by(std::chrono::steady_clock::time_point deadline);

    // Runs the loop until `poll` gives a value, and returns that value.
    template <class Poll>
    auto run_until(Poll&& poll) -> typename std::invoke_result_t<Poll&>::value_type {
        while (true) {
            if (auto ready = poll()) return std::move(*ready);
            wait_and_progress();
        }
    }

private:
    friend class HttpTransfer;
    struct WakeTarget;

    void add(HttpTransfer& transfer);
    void remove(HttpTransfer& transfer);
    // Whether `transfer` may hand over a chunk of `bytes` now; when it may not, it is held for later.
    bool admit_chunk(HttpTransfer& transfer, std::size_t bytes);
    // Resumes the held transfers once the rate allows again.
    void release_held_transfers();
    int wait_milliseconds();
    // Waits at most a second, then performs transfers and reports the finished ones.
    void wait_and_progress();

    TransferLimits limits_;
    std::optional<DownloadRateLimit> rate_limit_;
    std::vector<HttpTransfer*> held_;
    CURLM* multi_;
    std::shared_ptr<WakeTarget> wake_target_;
    std::optional<std::chrono::steady_clock::time_point> next_deadline_;
};

}  // namespace halvern::patcher::transport
