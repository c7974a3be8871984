#pragma once

// The launcher's top-level window on Win32, with the hooks its web view needs to follow it.

#include <windows.h>

#include "src/platform/event_delivery.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::platform::windows {

inline constexpr const wchar_t* kMainWindowClass = L"HalvernLauncherWindow";

// What fills the window's client area.
class WindowContent {
public:
    virtual ~WindowContent() = default;
    // The client area's new size, in physical pixels.
    virtual void fit(const RECT& client) = 0;
    // Hidden while the window is minimized, since it then gets no window messages.
    virtual void set_visible(bool visible) = 0;
    virtual void window_moved() = 0;
};

class TopLevelWindow final : public Window {
public:
    // Registers the window class of every TopLevelWindow; a class already registered is fine.
    static void register_class();
    static common::Result<std::unique_ptr<TopLevelWindow>> create(const WindowOptions& options,
                                                                  EventDelivery& delivery);
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;
    ~TopLevelWindow() override;

    HWND handle() const { return window_; }
    // The content the window resizes, hides and tells of moves; nullptr for none.
    void set_content(WindowContent* content) { content_ = content; }

    Rectangle outer_rectangle() override;
    Rectangle monitor_rectangle() override;
    double scale_factor() override;
    void move_to(std::int32_t left, std::int32_t top) override;
    bool set_rounded_region(std::int32_t width, std::int32_t height, std::int32_t ellipse) override;
    void show() override;
    void begin_drag() override;
    void minimize() override;

private:
    TopLevelWindow(const WindowOptions& options, EventDelivery& delivery)
        : delivery_(delivery), decorations_(options.decorations), transparent_(options.transparent) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void size_client(std::int32_t width, std::int32_t height, DWORD style, DWORD extended_style);
    void on_size(WPARAM kind);

    EventDelivery& delivery_;
    bool decorations_;
    bool transparent_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    WindowContent* content_ = nullptr;
    SIZE outer_size_{};
};

// Dots per inch of the monitor that shows `window` (96 at 100 %): the window's own where the system
// knows it, else its monitor's, else the system's.
UINT window_dpi(HWND window);

}  // namespace halvern::platform::windows
