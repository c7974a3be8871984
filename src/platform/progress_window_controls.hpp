#pragma once

// The system calls behind the progress window, which each system's half makes: the window and its two
// controls, made, filled, shown and destroyed. Where they go and what they show is decided once, by the
// portable progress window. Main thread only.

#include <cstdint>
#include <string>

#include "src/platform/progress_window.hpp"

namespace halvern::platform::progress_controls {

using Controls = ProgressWindow::Controls;

// A rectangle on the screen, or within the window's client area, in pixels.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Makes the system ready for the window; false when none can be made (no display, for one).
bool prepare();
// The primary screen's area.
Box primary_screen();
// A hidden top-level window with `title`, a title bar only and no way for the user to close it, at
// `frame`; nullptr when none can be made. Given to `destroy` when it goes.
Controls* open_window(const std::string& title, const Box& frame);
// The label, showing `text` in the window's font, and the bar, empty, over the range 0 to kBarRange.
void add_label(Controls& controls, const std::string& text, const Box& place);
void add_bar(Controls& controls, const Box& place);
void reveal(Controls& controls);
void set_text(Controls& controls, const std::string& text);
// `progress` is at most kBarRange.
void set_progress(Controls& controls, std::uint32_t progress);
void destroy(Controls* controls) noexcept;

}  // namespace halvern::platform::progress_controls
