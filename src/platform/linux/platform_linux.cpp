#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "src/platform/linux/error_dialog_linux.hpp"
#include "src/platform/platform.hpp"

namespace halvern::platform {

common::Result<std::filesystem::path> executable_path() {
    std::error_code code;
    auto path = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) return common::fail(common::system_error(code));
    return path;
}

// The user's data folder by the XDG rules: $XDG_DATA_HOME, by default ~/.local/share.
std::filesystem::path web_view_data_folder() {
    return std::filesystem::path(g_get_user_data_dir()) / kProductFolder;
}

void show_fatal_error(const std::string& message) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) return;
    if (!gtk_init_check(nullptr, nullptr)) return;

    GtkWidget* dialog = linux_gtk::new_error_dialog("Error: " + message);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace halvern::platform
