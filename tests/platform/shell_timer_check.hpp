#pragma once

// What both window shells' loops promise of their timers, checked on a shell that has not run yet.

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

#include "src/platform/window_shell.hpp"

namespace halvern::platform::testing {

// A timer runs once, from the loop; one dropped before its time never runs.
inline void expect_timer_runs_once_and_dropped_one_never(WindowShell& shell) {
    const auto proxy = shell.proxy();
    int fired = 0;
    bool dropped_fired = false;
    auto dropped = shell.start_timer(std::chrono::milliseconds(10), [&] { dropped_fired = true; });
    auto timer = shell.start_timer(std::chrono::milliseconds(50), [&] {
        ++fired;
        proxy->wake();
    });
    dropped.reset();
    shell.run([](const ShellEvent& event, ControlFlow& flow) {
        if (std::holds_alternative<shell_event::Woken>(event)) flow = ControlFlow::Exit;
    });
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(dropped_fired);
}

}  // namespace halvern::platform::testing
