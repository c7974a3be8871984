/*
 * Builds, but does not run, an unparented modal error dialog with a single OK button.
 */
#include "src/platform/linux/error_dialog_linux.hpp"

namespace halvern::platform::linux_gtk {

GtkWidget* new_error_dialog(const std::string& text) {
    // The text goes in through "%s", so any percent sign in a message is shown as written.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Halvern Launcher");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    return dialog;
}

}  // namespace halvern::platform::linux_gtk
