/*
 * Declares the GTK top-level window behind the shared Window interface. It can be neither copied
 * nor moved, because its signal handlers hold its address.
 */
#pragma once

// The launcher's top-level window on GTK 3.

#include <gtk/gtk.h>

#include "src/platform/event_delivery.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::platform::linux_gtk {

class TopLevelWindow final : public Window {
public:
    TopLevelWindow(const WindowOptions& options, EventDelivery& delivery);
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;
    ~TopLevelWindow() override;

    // Where the web view goes.
    GtkContainer* container() { return GTK_CONTAINER(window_); }

    Rectangle outer_rectangle() override;
    Rectangle monitor_rectangle() override;
    double scale_factor() override;
    void move_to(std::int32_t left, std::int32_t top) override;
    bool set_rounded_region(std::int32_t width, std::int32_t height, std::int32_t ellipse) override;
    void show() override;
    void begin_drag() override;
    void minimize() override;

private:
    void make_transparent();
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);

    // Held by reference, so the delivery must outlive the window.
    EventDelivery& delivery_;
    GtkWidget* window_ = nullptr;
    // The last size seen, in logical pixels. Each configure event is compared with it to detect a
    // resize.
    int width_ = 0;
    int height_ = 0;
};

}  // namespace halvern::platform::linux_gtk
