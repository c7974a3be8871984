/*
 * Builds the progress window's controls on GTK: a fixed-layout top-level window holding a wrapping
 * label and a progress bar, each placed at a given box. open_window comes first and creates the
 * Controls that the other calls work on. set_text needs add_label and set_progress needs add_bar
 * to have run, because those fields start null. destroy frees both the widget and the Controls.
 * process_window_events drains pending GTK events so the window redraws while the caller keeps
 * working.
 */
#include <gtk/gtk.h>

#include "src/platform/linux/gtk_display_linux.hpp"
#include "src/platform/progress_window_controls.hpp"

namespace halvern::platform {

using Layout = ProgressWindowLayout;

// Belongs to the caller of open_window and is freed by destroy. The window and fixed fields are
// set at creation; label and bar are set only by their add_ functions.
struct ProgressWindow::Controls {
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* bar = nullptr;
};

namespace {

// Refuses every close request from the user (the title bar shows no close button, but a window manager
// may still offer one through its keyboard or menu).
gboolean refuse_close(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

void use_label_font(GtkWidget* label) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_family_new(Layout::kFontFace));
    // An absolute size: kFontHeight is taken as device pixels and scaled to Pango units.
    pango_attr_list_insert(attributes, pango_attr_size_new_absolute(Layout::kFontHeight * PANGO_SCALE));
    pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_NORMAL));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    // The label takes its own reference to the list, so this one can be released.
    pango_attr_list_unref(attributes);
}

GtkWidget* placed(GtkWidget* fixed, GtkWidget* child, const progress_controls::Box& place) {
    gtk_widget_set_size_request(child, place.width, place.height);
    gtk_fixed_put(GTK_FIXED(fixed), child, place.x, place.y);
    return child;
}

}  // namespace

namespace progress_controls {

bool prepare() { return linux_gtk::display_ready(); }

Box primary_screen() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Falls back to the first monitor when none is marked primary. With no monitor at all, the
    // area stays at the window's own size at 0,0.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, Layout::kWidth, Layout::kHeight};
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
    return {area.x, area.y, area.width, area.height};
}

Controls* open_window(const std::string& title, const Box& frame) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return nullptr;
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect(widget, "delete-event", G_CALLBACK(refuse_close), nullptr);

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, frame.width, frame.height);
    gtk_container_add(GTK_CONTAINER(widget), fixed);
    gtk_window_move(window, frame.x, frame.y);
    return new Controls{widget, fixed};
}

void add_label(Controls& controls, const std::string& text, const Box& place) {
    controls.label = placed(controls.fixed, gtk_label_new(text.c_str()), place);
    gtk_label_set_line_wrap(GTK_LABEL(controls.label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(controls.label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(controls.label), 0.0f);
    use_label_font(controls.label);
}

void add_bar(Controls& controls, const Box& place) {
    controls.bar = placed(controls.fixed, gtk_progress_bar_new(), place);
}

void reveal(Controls& controls) {
    gtk_widget_show_all(controls.window);
    // Handles pending events at once so the window appears before the caller's next long step.
    process_window_events();
}

void set_text(Controls& controls, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(controls.label), text.c_str());
}

void set_progress(Controls& controls, std::uint32_t progress) {
    // progress counts out of Layout::kBarRange: a value equal to it fills the bar, and half of it
    // fills half.
    const double fraction = static_cast<double>(progress) / Layout::kBarRange;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(controls.bar), fraction);
}

void destroy(Controls* controls) noexcept {
    gtk_widget_destroy(controls->window);
    delete controls;
}

}  // namespace progress_controls

void process_window_events() {
    if (gdk_display_get_default() == nullptr) return;  // GTK not initialised: no window has events
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace halvern::platform
