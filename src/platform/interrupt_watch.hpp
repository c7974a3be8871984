#pragma once

// The user's interrupt (Ctrl-C in a console), delivered to a callback on a thread of its own instead of
// ending the process, so that a running update can wind down and leave the game data sound.

#include <functional>
#include <memory>

namespace halvern::platform {

class InterruptWatch {
public:
    // Must be created before any other thread of the process, which then never sees the interrupt.
    explicit InterruptWatch(std::function<void()> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace halvern::platform
