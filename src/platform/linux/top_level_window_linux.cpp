/*
 * Implements the launcher's main window on GTK 3. It converts sizes and positions between GTK's
 * logical units and the physical pixels of the shared Window interface, using the widget's integer
 * scale factor. The constructor applies the options, realizes the window and connects the delete
 * and configure signals, which become CloseRequested and WindowResized events through the
 * EventDelivery. The destructor disconnects those handlers before destroying the widget.
 */
#include "src/platform/linux/top_level_window_linux.hpp"

#include <filesystem>

namespace halvern::platform::linux_gtk {
namespace {

// Converts logical to physical pixels: at scale 2, an 800x600 box at 10,20 becomes 1600x1200 at
// 20,40.
Rectangle physical(const GdkRectangle& logical, int scale) {
    return {logical.x * scale, logical.y * scale, logical.width * scale, logical.height * scale};
}

// The icon is a PNG beside the executable, named like it; without one the window has none.
void set_icon_beside_executable(GtkWindow* window) {
    std::error_code code;
    // If the link resolves to /opt/x/launcher, the icon looked for is /opt/x/launcher.png.
    auto icon = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) return;
    icon += ".png";
    if (!std::filesystem::is_regular_file(icon, code)) return;
    // A file that fails to load is ignored, since no error is collected.
    gtk_window_set_icon_from_file(window, icon.c_str(), nullptr);
}

}  // namespace

TopLevelWindow::TopLevelWindow(const WindowOptions& options, EventDelivery& delivery) : delivery_(delivery) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorations);
    set_icon_beside_executable(window);
    if (options.transparent) make_transparent();
    // The recorded size starts at the default size, so the first configure event reports a resize
    // only when the actual size differs.
    gtk_window_get_default_size(window, &width_, &height_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&TopLevelWindow::on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&TopLevelWindow::on_configure), this);
    // A window of its own on the display, so its monitor is known before it is shown.
    gtk_widget_realize(window_);
}

TopLevelWindow::~TopLevelWindow() {
    // The handlers are disconnected first so that destroying the widget cannot call them on this
    // object while it is being torn down.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
}

Rectangle TopLevelWindow::outer_rectangle() {
    GdkRectangle frame{};
    GdkWindow* native = gtk_widget_get_window(window_);
    if (native && gtk_widget_get_mapped(window_)) {
        gdk_window_get_frame_extents(native, &frame);
    } else {
        // Not framed by the window manager yet: the outer rectangle is the client area.
        gtk_window_get_position(GTK_WINDOW(window_), &frame.x, &frame.y);
        gtk_window_get_size(GTK_WINDOW(window_), &frame.width, &frame.height);
    }
    return physical(frame, gtk_widget_get_scale_factor(window_));
}

Rectangle TopLevelWindow::monitor_rectangle() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* native = gtk_widget_get_window(window_);
    GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                                 : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    return physical(geometry, gdk_monitor_get_scale_factor(monitor));
}

double TopLevelWindow::scale_factor() { return gtk_widget_get_scale_factor(window_); }

void TopLevelWindow::move_to(std::int32_t left, std::int32_t top) {
    const int scale = gtk_widget_get_scale_factor(window_);
    // Converts physical to logical pixels with integer division: at scale 2, a left of 101 becomes
    // 50.
    gtk_window_move(GTK_WINDOW(window_), left / scale, top / scale);
}

bool TopLevelWindow::set_rounded_region(std::int32_t width, std::int32_t height, std::int32_t ellipse) {
    const int scale = gtk_widget_get_scale_factor(window_);
    const int logical_width = width / scale;
    const int logical_height = height / scale;
    // Sizes below one logical pixel give no shape, and false tells the caller nothing changed.
    if (logical_width <= 0 || logical_height <= 0) return false;
    // The mask has 1-bit alpha: the filled shape becomes the visible part of the window and
    // everything else is cut away.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, logical_width, logical_height);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return false;
    }
    cairo_t* cairo = cairo_create(mask);
    // ellipse is the corner's diameter in physical pixels. For example, ellipse 16 at scale 2
    // gives a radius of 4 logical pixels.
    const double radius = ellipse / 2.0 / scale;
    const double right = logical_width;
    const double bottom = logical_height;
    cairo_new_sub_path(cairo);
    // The arcs run clockwise from the top right corner. Each cairo_arc joins the previous point
    // with a straight edge, and close_path adds the last edge.
    cairo_arc(cairo, right - radius, radius, radius, -G_PI / 2, 0);
    cairo_arc(cairo, right - radius, bottom - radius, radius, 0, G_PI / 2);
    cairo_arc(cairo, radius, bottom - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cairo, radius, radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cairo);
    cairo_fill(cairo);
    cairo_destroy(cairo);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    if (!region) return false;
    gtk_widget_shape_combine_region(window_, region);
    cairo_region_destroy(region);
    return true;
}

void TopLevelWindow::show() { gtk_widget_show(window_); }

void TopLevelWindow::begin_drag() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Starts a window-manager move from the pointer's current position. Without a pointer device
    // nothing happens.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

void TopLevelWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void TopLevelWindow::make_transparent() {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // Without an RGBA visual the window stays opaque, but it is still marked as painted by the
    // application.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
}

gboolean TopLevelWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<TopLevelWindow*>(self)->delivery_.deliver(shell_event::CloseRequested{});
    return TRUE;  // the handler decides whether the window goes
}

gboolean TopLevelWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto& window = *static_cast<TopLevelWindow*>(self);
    // Configure events also arrive for moves, so only a change of size is reported. Returning
    // FALSE lets GTK handle the event as well.
    if (event->width != window.width_ || event->height != window.height_) {
        window.width_ = event->width;
        window.height_ = event->height;
        window.delivery_.deliver(shell_event::WindowResized{});
    }
    return FALSE;
}

}  // namespace halvern::platform::linux_gtk
