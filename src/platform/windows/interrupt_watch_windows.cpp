#include <windows.h>

#include <mutex>

#include "src/platform/interrupt_watch.hpp"

namespace halvern::platform {
namespace {

// The console calls its handlers on a thread it starts for each event; one watch is active at a time.
std::mutex watch_mutex;
std::function<void()>* active_callback = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const std::lock_guard lock(watch_mutex);
    if (active_callback == nullptr) return FALSE;
    (*active_callback)();
    return TRUE;
}

}  // namespace

// The console calls its control handlers on a thread of its own, whatever the other threads do.
void hold_interrupts() {}
void release_interrupts() {}

struct InterruptWatch::State {
    std::function<void()> on_interrupt;
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt)
    : state_(std::make_unique<State>(State{std::move(on_interrupt)})) {
    {
        const std::lock_guard lock(watch_mutex);
        active_callback = &state_->on_interrupt;
    }
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    const std::lock_guard lock(watch_mutex);
    active_callback = nullptr;
}

}  // namespace halvern::platform
