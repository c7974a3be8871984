#pragma once

// A small native window with a line of text and a progress bar, shown while the main thread waits for a
// worker before the launcher's own window exists. It has a title bar only and cannot be closed by the
// user: it goes when its owner destroys it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace halvern::platform {

// The window's fixed geometry, in pixels, shared by every system's implementation.
struct ProgressWindowLayout {
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 150;
    static constexpr int kLabelX = 20;
    static constexpr int kLabelY = 16;
    static constexpr int kLabelWidth = 424;
    static constexpr int kLabelHeight = 40;
    static constexpr int kBarX = 20;
    static constexpr int kBarY = 64;
    static constexpr int kBarWidth = 424;
    static constexpr int kBarHeight = 22;
    static constexpr std::uint32_t kBarRange = 1000;
    static constexpr int kFontHeight = 14;
    static constexpr const char* kFontFace = "Tahoma";
    static constexpr const char* kClassName = "HalvernWin7Progress";

    // Centred on a screen of the given size, halving truncated toward zero.
    static constexpr int left_on(int screen_width) { return (screen_width - kWidth) / 2; }
    static constexpr int top_on(int screen_height) { return (screen_height - kHeight) / 2; }
};

class ProgressWindow {
public:
    // Shows `text` in the label and `progress` (0 to kBarRange; more shows a full bar) in the bar.
    void show(const std::string& text, std::uint32_t progress);

    // The system's window with its label and bar.
    struct Controls;
    // Destroys the window with its controls, then handles the events that are still waiting.
    struct Destroy {
        void operator()(Controls* controls) const noexcept;
    };

private:
    friend std::optional<ProgressWindow> create_progress_window(const std::string& title,
                                                                const std::string& text);
    explicit ProgressWindow(std::unique_ptr<Controls, Destroy> controls) : controls_(std::move(controls)) {}
    std::unique_ptr<Controls, Destroy> controls_;
};

// Creates and shows the window, centred on the primary screen, with `title` and the first `text` and an
// empty bar. Nothing when no window can be created (no display, for one). Main thread only.
std::optional<ProgressWindow> create_progress_window(const std::string& title, const std::string& text);

// Handles every event waiting for the main thread's windows, without waiting for new ones.
void process_window_events();

}  // namespace halvern::platform
