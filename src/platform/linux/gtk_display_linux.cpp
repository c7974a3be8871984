/*
 * Checks for a display before starting GTK, and runs modal message dialogs. display_ready refuses
 * when neither DISPLAY nor WAYLAND_DISPLAY holds a non-empty value, so gtk_init_check is tried
 * only where a display server may be reachable.
 */
#include "src/platform/linux/gtk_display_linux.hpp"

#include <cstdlib>

#include "src/platform/progress_window.hpp"

namespace halvern::platform::linux_gtk {
namespace {

bool variable_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool display_ready() {
    if (!variable_set("DISPLAY") && !variable_set("WAYLAND_DISPLAY")) return false;
    return gtk_init_check(nullptr, nullptr);
}

void run_message_dialog(GtkMessageType type, const char* caption, const char* text) {
    // Passing the text through "%s" keeps any percent sign in it literal.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    process_window_events();
}

}  // namespace halvern::platform::linux_gtk
