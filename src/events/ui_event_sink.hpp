#pragma once

// The event-loop proxy: how any thread hands a UiEvent to the main event loop.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "src/events/ui_event.hpp"

namespace halvern::events {

// Implemented by each front end's event loop. `post` is safe from any thread, never blocks for long,
// wakes the loop, and keeps the posting order of each thread. A post after the loop is gone is dropped.
class UiEventSink {
public:
    virtual ~UiEventSink() = default;
    virtual void post(UiEvent event) = 0;

    void post_status(PatchingStatus status) { post(ui_event::Status{std::move(status)}); }
};

// A sink backed by a queue that one consuming thread drains: the loop of a console front end, or a test.
class UiEventQueue final : public UiEventSink {
public:
    void post(UiEvent event) override;

    // Waits for the next event; nothing once the queue is closed and drained.
    std::optional<UiEvent> next();
    // Returns the next event if one is queued, without waiting.
    std::optional<UiEvent> try_next();
    // The loop is gone: later posts are dropped and waiting consumers return.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<UiEvent> events_;
    bool closed_ = false;
};

}  // namespace halvern::events
