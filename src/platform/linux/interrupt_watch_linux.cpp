#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "src/platform/interrupt_watch.hpp"

namespace halvern::platform {

namespace {
sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}
}  // namespace

void hold_interrupts() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_interrupts() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

struct InterruptWatch::State {
    std::atomic<bool> stopping{false};
    std::thread listener;
    sigset_t previous_mask;
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : state_(std::make_unique<State>()) {
    // Threads inherit the mask, so every thread started from now on leaves SIGINT to sigwait below.
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, &state_->previous_mask);
    state_->listener = std::thread([state = state_.get(), on_interrupt = std::move(on_interrupt)] {
        const sigset_t waited = interrupt_set();
        while (true) {
            int signal = 0;
            if (sigwait(&waited, &signal) != 0) continue;
            if (state->stopping) return;
            on_interrupt();
        }
    });
}

InterruptWatch::~InterruptWatch() {
    state_->stopping = true;
    pthread_kill(state_->listener.native_handle(), SIGINT);
    state_->listener.join();
    // A process that held the interrupt from its start keeps holding it, so that a Ctrl-C that comes
    // while it winds down cannot end it by the signal.
    pthread_sigmask(SIG_SETMASK, &state_->previous_mask, nullptr);
}

}  // namespace halvern::platform
