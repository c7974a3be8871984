/*
 * Places and fills the progress window from the shared layout, while progress_controls makes the
 * system calls. create_progress_window prepares the system, centres the frame on the primary
 * screen, opens the hidden window, adds the label and the bar, and only then reveals it. From
 * open_window on, the controls are owned by a unique_ptr with Destroy, so the window is torn down
 * when the ProgressWindow goes.
 */
#include "src/platform/progress_window.hpp"

#include <algorithm>

#include "src/platform/progress_window_controls.hpp"

namespace halvern::platform {
namespace {

using Layout = ProgressWindowLayout;
using progress_controls::Box;

}  // namespace

void ProgressWindow::Destroy::operator()(Controls* controls) const noexcept {
    progress_controls::destroy(controls);
    // Runs after the window is destroyed, so it leaves the screen at once rather than at the main
    // thread's next turn of its loop.
    process_window_events();
}

void ProgressWindow::show(const std::string& text, std::uint32_t progress) {
    progress_controls::set_text(*controls_, text);
    // A value above the range shows a full bar: 1500 becomes 1000.
    progress_controls::set_progress(*controls_, std::min(progress, Layout::kBarRange));
}

std::optional<ProgressWindow> create_progress_window(const std::string& title, const std::string& text) {
    if (!progress_controls::prepare()) return std::nullopt;
    const Box screen = progress_controls::primary_screen();
    // For a 1920 by 1080 primary screen at 0,0, the frame goes to (1920 - 480) / 2 = 720 across
    // and (1080 - 150) / 2 = 465 down.
    const Box frame{screen.x + Layout::left_on(screen.width), screen.y + Layout::top_on(screen.height),
                    Layout::kWidth, Layout::kHeight};
    std::unique_ptr<ProgressWindow::Controls, ProgressWindow::Destroy> controls(
        progress_controls::open_window(title, frame));
    // A null pointer returned by open_window is never passed to Destroy, because unique_ptr does
    // not call its deleter on null.
    if (!controls) return std::nullopt;
    progress_controls::add_label(
        *controls, text, {Layout::kLabelX, Layout::kLabelY, Layout::kLabelWidth, Layout::kLabelHeight});
    progress_controls::add_bar(*controls,
                               {Layout::kBarX, Layout::kBarY, Layout::kBarWidth, Layout::kBarHeight});
    progress_controls::reveal(*controls);
    return ProgressWindow(std::move(controls));
}

}  // namespace halvern::platform
