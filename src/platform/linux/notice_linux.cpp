/*
 * Shows an information notice as a modal dialog, or does nothing at all when no display can be
 * opened.
 */
#include "src/platform/linux/gtk_display_linux.hpp"
#include "src/platform/notice.hpp"

namespace halvern::platform {

void show_notice(const std::string& caption, const std::string& text) {
    if (!linux_gtk::display_ready()) return;
    linux_gtk::run_message_dialog(GTK_MESSAGE_INFO, caption.c_str(), text.c_str());
}

}  // namespace halvern::platform
