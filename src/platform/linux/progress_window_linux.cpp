#include <gtk/gtk.h>

#include <algorithm>

#include "src/platform/linux/gtk_display_linux.hpp"
#include "src/platform/progress_window.hpp"

namespace halvern::platform {

using Layout = ProgressWindowLayout;

struct ProgressWindow::State {
    GtkWidget* window = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* bar = nullptr;
};

namespace {

// Refuses every close request from the user (the title bar shows no close button, but a window manager
// may still offer one through its keyboard or menu).
gboolean refuse_close(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

GdkRectangle primary_screen_area() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, Layout::kWidth, Layout::kHeight};
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
    return area;
}

void use_label_font(GtkWidget* label) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_family_new(Layout::kFontFace));
    pango_attr_list_insert(attributes, pango_attr_size_new_absolute(Layout::kFontHeight * PANGO_SCALE));
    pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_NORMAL));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
}

GtkWidget* placed(GtkWidget* fixed, GtkWidget* child, int x, int y, int width, int height) {
    gtk_widget_set_size_request(child, width, height);
    gtk_fixed_put(GTK_FIXED(fixed), child, x, y);
    return child;
}

}  // namespace

ProgressWindow::ProgressWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProgressWindow::ProgressWindow(ProgressWindow&& other) noexcept = default;
ProgressWindow& ProgressWindow::operator=(ProgressWindow&& other) noexcept {
    if (this != &other) {
        ProgressWindow dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

ProgressWindow::~ProgressWindow() {
    if (!state_) return;
    gtk_widget_destroy(state_->window);
    process_window_events();
}

void ProgressWindow::show(const std::string& text, std::uint32_t progress) {
    gtk_label_set_text(GTK_LABEL(state_->label), text.c_str());
    const double fraction = static_cast<double>(std::min(progress, Layout::kBarRange)) / Layout::kBarRange;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(state_->bar), fraction);
}

std::optional<ProgressWindow> create_progress_window(const std::string& title, const std::string& text) {
    if (!linux_gtk::display_ready()) return std::nullopt;
    auto state = std::make_unique<ProgressWindow::State>();
    state->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (state->window == nullptr) return std::nullopt;
    GtkWindow* window = GTK_WINDOW(state->window);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect(state->window, "delete-event", G_CALLBACK(refuse_close), nullptr);

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, Layout::kWidth, Layout::kHeight);
    gtk_container_add(GTK_CONTAINER(state->window), fixed);
    state->label = placed(fixed, gtk_label_new(text.c_str()), Layout::kLabelX, Layout::kLabelY,
                          Layout::kLabelWidth, Layout::kLabelHeight);
    gtk_label_set_line_wrap(GTK_LABEL(state->label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(state->label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(state->label), 0.0f);
    use_label_font(state->label);
    state->bar = placed(fixed, gtk_progress_bar_new(), Layout::kBarX, Layout::kBarY, Layout::kBarWidth,
                        Layout::kBarHeight);

    const GdkRectangle screen = primary_screen_area();
    gtk_window_move(window, screen.x + Layout::left_on(screen.width),
                    screen.y + Layout::top_on(screen.height));
    gtk_widget_show_all(state->window);
    process_window_events();
    return ProgressWindow(std::move(state));
}

void process_window_events() {
    if (gdk_display_get_default() == nullptr) return;  // GTK not initialised: no window has events
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace halvern::platform
