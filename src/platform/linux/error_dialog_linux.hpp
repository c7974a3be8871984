#pragma once

// The launcher's error dialog on GTK, shared by the fatal error box and the message shown when a program
// cannot be started.

#include <gtk/gtk.h>

#include <string>

namespace halvern::platform::linux_gtk {

// An error dialog with the caption "Halvern Launcher", above other windows, centred, not yet shown.
GtkWidget* new_error_dialog(const std::string& text);

}  // namespace halvern::platform::linux_gtk
