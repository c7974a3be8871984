#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "src/platform/platform.hpp"

namespace halvern::platform {

common::Result<std::filesystem::path> executable_path() {
    std::error_code code;
    auto path = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) return common::fail(common::system_error(code));
    return path;
}

void show_fatal_error(const std::string& message) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) return;
    if (!gtk_init_check(nullptr, nullptr)) return;

    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", ("Error: " + message).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Halvern Launcher");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace halvern::platform
