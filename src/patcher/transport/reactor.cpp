#include "src/patcher/transport/reactor.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "src/patcher/transport/http_transfer.hpp"

namespace halvern::patcher::transport {

// Outlives the reactor inside every waker, so a late wake-up finds no multi handle instead of a dead one.
struct Reactor::WakeTarget {
    std::mutex mutex;
    CURLM* multi = nullptr;
};

namespace {
constexpr int kMaxWaitMilliseconds = 1000;

void initialize_curl_once() {
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

Reactor::Reactor(TransferLimits limits) : limits_(limits), wake_target_(std::make_shared<WakeTarget>()) {
    initialize_curl_once();
    multi_ = curl_multi_init();
    wake_target_->multi = multi_;
}

Reactor::~Reactor() {
    {
        std::lock_guard lock(wake_target_->mutex);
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

void Reactor::remove(HttpTransfer& transfer) { curl_multi_remove_handle(multi_, transfer.easy_); }

void Reactor::wake_by(std::chrono::steady_clock::time_point deadline) {
    if (!next_deadline_ || deadline < *next_deadline_) next_deadline_ = deadline;
}

void Reactor::wait_and_progress() {
    int wait_milliseconds = kMaxWaitMilliseconds;
    if (const auto deadline = std::exchange(next_deadline_, std::nullopt)) {
        const auto until =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        wait_milliseconds =
            static_cast<int>(std::clamp<std::int64_t>(until.count(), 0, kMaxWaitMilliseconds));
    }
    curl_multi_poll(multi_, nullptr, 0, wait_milliseconds, nullptr);
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        HttpTransfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        CURLcode result = message->data.result;
        remove(*transfer);
        transfer->finish(result);
    }
}

}  // namespace halvern::patcher::transport
