/*
 * Answers the platform queries on Linux: the running executable's path, read from the
 * /proc/self/exe link; the per-user data folder, which the web view also uses; and an error dialog
 * shown only when a GTK display is available.
 */
#include <gtk/gtk.h>

#include <string>

#include "src/common/product.hpp"
#include "src/platform/linux/gtk_display_linux.hpp"
#include "src/platform/platform.hpp"

namespace halvern::platform {

common::Result<std::filesystem::path> executable_path() {
    std::error_code code;
    auto path = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) return common::fail(common::system_error(code));
    return path;
}

// The user's data folder by the XDG rules: $XDG_DATA_HOME, by default ~/.local/share.
std::filesystem::path user_data_folder() {
    return std::filesystem::path(g_get_user_data_dir()) / kProductFolder;
}

std::filesystem::path web_view_data_folder() { return user_data_folder(); }

void show_fatal_error(const std::string& message) {
    // Without a usable display no dialog is shown, and the message is dropped here.
    if (!linux_gtk::display_ready()) return;
    linux_gtk::run_message_dialog(GTK_MESSAGE_ERROR, product::kName, ("Error: " + message).c_str());
}

}  // namespace halvern::platform
