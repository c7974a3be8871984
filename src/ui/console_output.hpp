#pragma once

// Where the console front end writes. On a terminal the download progress is one line redrawn in place
// (a carriage return, the new text, and spaces over whatever the last drawing left), which is ended
// before anything else is written; elsewhere every event that shows something is a line of its own.
// Several threads may write through it: Ctrl-C's messages come from the interrupt watch.

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string_view>

#include "src/events/ui_event.hpp"
#include "src/ui/progress_text.hpp"

namespace halvern::ui {

class ConsoleOutput {
public:
    // `redraw_progress`: standard output is a terminal.
    ConsoleOutput(std::ostream& out, std::ostream& err, bool redraw_progress)
        : out_(out), err_(err), redraw_progress_(redraw_progress) {}

    // An error goes to `err`, everything else to `out`. On a terminal, the download's progress redraws the
    // progress line and the names of the patches being downloaded are left out (the line stands for them).
    void show(const events::UiEvent& event);
    // A line of its own on `err`.
    void error_line(std::string_view text);

private:
    void draw_progress(const events::patching_status::Downloading& progress);
    void end_progress_line();

    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    const bool redraw_progress_;
    // The width of the progress line drawn last; 0 when no progress line is open.
    std::size_t progress_width_ = 0;
    RecentRate rate_;
};

}  // namespace halvern::ui
