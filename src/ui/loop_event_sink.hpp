#pragma once

// The window's event-loop proxy for UiEvent values: events wait in a queue and each post wakes the
// shell's loop, which drains the queue on the main thread in posting order.

#include <memory>
#include <optional>

#include "src/events/ui_event_sink.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::ui {

class LoopEventSink final : public events::UiEventSink {
public:
    explicit LoopEventSink(std::shared_ptr<platform::EventLoopProxy> proxy) : proxy_(std::move(proxy)) {}

    void post(events::UiEvent event) override {
        queue_.post(std::move(event));
        proxy_->wake();
    }
    // The next queued event, on the main thread.
    std::optional<events::UiEvent> take() { return queue_.try_next(); }

private:
    events::UiEventQueue queue_;
    std::shared_ptr<platform::EventLoopProxy> proxy_;
};

}  // namespace halvern::ui
