#pragma once

// The user's interrupt (Ctrl-C in a console), delivered to a callback on a thread of its own instead of
// ending the process, so that a running update can wind down and leave the game data sound.

#include <functional>
#include <memory>

namespace halvern::platform {

// Keeps the user's interrupt from the calling thread and from every thread it starts afterwards, so that
// only an InterruptWatch created later takes it. Called first thing in main: a thread that a library
// starts before the watch exists would otherwise take the interrupt and end the process.
void hold_interrupts();
// The calling thread takes the interrupt again with its ordinary effect, ending the process; for the
// window launcher, which watches for none.
void release_interrupts();

class InterruptWatch {
public:
    // Threads started before it must hold the interrupt (see hold_interrupts), or they may take it.
    explicit InterruptWatch(std::function<void()> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace halvern::platform
