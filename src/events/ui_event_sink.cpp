/*
 * A mutex-guarded deque plus a condition variable: post appends and wakes one waiter, next blocks
 * until an event arrives or the queue closes, try_next polls, and close wakes every waiter.
 */
#include "src/events/ui_event_sink.hpp"

namespace halvern::events {

void UiEventQueue::post(UiEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        events_.push_back(std::move(event));
    }
    // The notify comes after the lock is released, so the woken consumer does not block straight
    // away on the mutex.
    available_.notify_one();
}

std::optional<UiEvent> UiEventQueue::next() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return closed_ || !events_.empty(); });
    // After close, events already queued are still handed out before nullopt is returned.
    if (events_.empty()) return std::nullopt;
    UiEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

std::optional<UiEvent> UiEventQueue::try_next() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    UiEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void UiEventQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    available_.notify_all();
}

}  // namespace halvern::events
