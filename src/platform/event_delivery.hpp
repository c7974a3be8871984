#pragma once

// Hands a window shell's events to the running handler one at a time. Events that arrive while the
// handler runs (a modal dialog runs a nested loop that would otherwise re-enter it), or before the loop
// runs, wait in order until the handler is free. Main thread only.

#include <deque>
#include <functional>
#include <utility>

#include "src/platform/window_shell.hpp"

namespace halvern::platform {

class EventDelivery {
public:
    // `stop_loop` ends the toolkit's main loop once the handler has asked to exit.
    explicit EventDelivery(std::function<void()> stop_loop) : stop_loop_(std::move(stop_loop)) {}

    void deliver(ShellEvent event) {
        queued_.push_back(event);
        drain();
    }

    // Delivers what is queued, runs the toolkit's `main_loop` unless the handler has already asked to
    // exit, and ends with LoopDestroyed.
    void run(const ShellEventHandler& handler, const std::function<void()>& main_loop) {
        handler_ = &handler;
        drain();
        if (!exiting_) main_loop();
        ControlFlow flow = ControlFlow::Wait;
        handler(shell_event::LoopDestroyed{}, flow);
        handler_ = nullptr;
    }

    bool exiting() const { return exiting_; }

private:
    void drain() {
        if (!handler_ || delivering_) return;
        delivering_ = true;
        while (!queued_.empty() && !exiting_) {
            const ShellEvent event = queued_.front();
            queued_.pop_front();
            ControlFlow flow = ControlFlow::Wait;
            (*handler_)(event, flow);
            if (flow == ControlFlow::Exit) {
                exiting_ = true;
                stop_loop_();
            }
        }
        delivering_ = false;
    }

    std::function<void()> stop_loop_;
    const ShellEventHandler* handler_ = nullptr;
    std::deque<ShellEvent> queued_;
    bool delivering_ = false;
    bool exiting_ = false;
};

}  // namespace halvern::platform
