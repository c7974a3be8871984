#pragma once

// GTK for the launcher's dialogs and small windows, which need a display.

#include <gtk/gtk.h>

namespace halvern::platform::linux_gtk {

// Initialises GTK on the calling (main) thread when a display is available; false when there is none.
bool display_ready();

// A modal message dialog with one OK button, kept above other windows and centred; returns when it is closed.
void run_message_dialog(GtkMessageType type, const char* caption, const char* text);

}  // namespace halvern::platform::linux_gtk
