/*
 * Drives a thread's HTTP transfers through one libcurl multi handle. wait_and_progress polls with
 * a time-out from wait_milliseconds, resumes transfers held by the rate limit, performs, and hands
 * each finished transfer its result. admit_chunk, release_held_transfers and remove share the
 * held_ list, and wakers reach the multi handle only through the shared WakeTarget.
 */
#include "src/patcher/transport/reactor.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "src/patcher/transport/http_transfer.hpp"

namespace halvern::patcher::transport {

// Outlives the reactor inside every waker, so a late wake-up finds no multi handle instead of a dead one.
struct Reactor::WakeTarget {
    // Serializes a waker's use of multi with the reactor clearing it.
    std::mutex mutex;
    CURLM* multi = nullptr;
};

namespace {
constexpr int kMaxWaitMilliseconds = 1000;

void initialize_curl_once() {
    static std::once_flag initialized;
    // curl_global_init must run before any handle exists; call_once keeps reactors created at the
    // same time from racing on it.
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

Reactor::Reactor(TransferLimits limits, std::uint64_t max_download_rate)
    : limits_(limits), wake_target_(std::make_shared<WakeTarget>()) {
    if (max_download_rate != 0) rate_limit_.emplace(max_download_rate, DownloadRateLimit::Clock::now());
    initialize_curl_once();
    multi_ = curl_multi_init();
    wake_target_->multi = multi_;
}

Reactor::~Reactor() {
    {
        std::lock_guard lock(wake_target_->mutex);
        // Cleared under the lock before cleanup, so a waker either completes its wake-up first or
        // finds null afterwards.
        wake_target_->multi = nullptr;
    }
    curl_multi_cleanup(multi_);
}

std::function<void()> Reactor::waker() const {
    return [target = wake_target_] {
        std::lock_guard lock(target->mutex);
        if (target->multi != nullptr) curl_multi_wakeup(target->multi);
    };
}

void Reactor::add(HttpTransfer& transfer) { curl_multi_add_handle(multi_, transfer.easy_); }

void Reactor::remove(HttpTransfer& transfer) {
    // A removed transfer leaves held_ too, so release_held_transfers never resumes a handle that
    // is gone.
    std::erase(held_, &transfer);
    curl_multi_remove_handle(multi_, transfer.easy_);
}

bool Reactor::admit_chunk(HttpTransfer& transfer, std::size_t bytes) {
    if (!rate_limit_ || rate_limit_->admit(bytes, DownloadRateLimit::Clock::now())) return true;
    // Reached only with a rate limit, so held_ is non-empty only while rate_limit_ is set, which
    // release_held_transfers and wait_milliseconds rely on.
    held_.push_back(&transfer);
    return false;
}

void Reactor::release_held_transfers() {
    if (held_.empty() ||
        rate_limit_->wait(DownloadRateLimit::Clock::now()) > DownloadRateLimit::Clock::duration::zero())
        return;
    // A resumed transfer is handed its kept chunk at once, and may be held again behind the others.
    for (HttpTransfer* transfer : std::exchange(held_, {})) curl_easy_pause(transfer->easy_, CURLPAUSE_CONT);
}

int Reactor::wait_milliseconds() {
    using std::chrono::milliseconds;
    milliseconds wait(kMaxWaitMilliseconds);
    // A deadline counts for one wait only; ceil rounds up, so a deadline 250.2 ms away gives 251
    // ms rather than a wait that ends early.
    if (const auto deadline = std::exchange(next_deadline_, std::nullopt)) {
        wait = std::min(wait, std::chrono::ceil<milliseconds>(*deadline - std::chrono::steady_clock::now()));
    }
    if (!held_.empty()) {
        wait = std::min(wait,
                        std::chrono::ceil<milliseconds>(rate_limit_->wait(DownloadRateLimit::Clock::now())));
    }
    // A deadline already past gives a negative count, clamped to 0 so the poll returns at once.
    return static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0));
}

void Reactor::wake_by(std::chrono::steady_clock::time_point deadline) {
    // The earliest deadline wins: asking for 5 s after 2 s keeps 2 s.
    if (!next_deadline_ || deadline < *next_deadline_) next_deadline_ = deadline;
}

void Reactor::wait_and_progress() {
    curl_multi_poll(multi_, nullptr, 0, wait_milliseconds(), nullptr);
    release_held_transfers();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        HttpTransfer* transfer = nullptr;
        // Reads back the HttpTransfer pointer kept on the easy handle.
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        CURLcode result = message->data.result;
        // Taken out of the multi handle and held_ before finish runs, so its end handling sees it
        // already out of the loop.
        remove(*transfer);
        transfer->finish(result);
    }
}

}  // namespace halvern::patcher::transport
