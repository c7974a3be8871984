// The GTK window shell's loop on a display (Xvfb in the suite).

#include <gtest/gtest.h>

#include "src/platform/window_shell.hpp"
#include "tests/platform/shell_timer_check.hpp"

namespace halvern::platform {
namespace {

TEST(GtkWindowShell, ATimerRunsOnceFromTheLoopAndADroppedOneNever) {
    const auto shell = create_window_shell();
    testing::expect_timer_runs_once_and_dropped_one_never(*shell);
}

}  // namespace
}  // namespace halvern::platform
