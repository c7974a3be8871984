/*
 * Provides the shell's desktop services through GTK and GLib. start_program builds the argument
 * list with program_command, using PATH from the environment, and spawns the program without
 * waiting for it. A missing wine and a failed spawn both go through not_started, which shows
 * show_start_failure's dialog and returns NotStarted.
 */
#include "src/platform/linux/shell_services_linux.hpp"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <cstdlib>

#include "src/common/product.hpp"
#include "src/platform/linux/gtk_display_linux.hpp"
#include "src/platform/linux/program_command_linux.hpp"

namespace halvern::platform::linux_gtk {
namespace {

StartOutcome not_started(const std::filesystem::path& file, const std::string& reason) {
    show_start_failure(file.string(), reason);
    return StartOutcome::NotStarted;
}

}  // namespace

// Runs the dialog's own loop until the user answers. Only Open with a non-empty file name yields a
// path, and the dialog is destroyed in every case.
std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                 const std::vector<FileFilter>& filters) {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    for (const auto& filter : filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.name.c_str());
        // "*.*" means every file on Windows, where the filters come from.
        gtk_file_filter_add_pattern(file_filter, filter.pattern == "*.*" ? "*" : filter.pattern.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), file_filter);
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            if (*name != '\0') chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

void open_url(const std::string& url) {
    GError* error = nullptr;
    // There is no parent window. The error is collected only so that it can be freed.
    gtk_show_uri_on_window(nullptr, url.c_str(), GDK_CURRENT_TIME, &error);
    g_clear_error(&error);
}

StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters) {
    const char* search_path = std::getenv("PATH");
    // An unset PATH counts as empty, so a Windows program then fails with the wine message.
    const auto command = program_command(file, parameters, search_path ? search_path : "");
    if (!command) return not_started(file, command.error().message());

    std::vector<gchar*> argv;
    // These pointers borrow from command's strings, which stay alive until after the spawn call
    // returns.
    for (const auto& word : *command) argv.push_back(const_cast<gchar*>(word.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD the program is detached and reaped by the system.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        const std::string reason = error ? error->message : "unknown error";
        g_clear_error(&error);
        return not_started(file, reason);
    }
    return StartOutcome::Started;
}

void show_start_failure(const std::string& program, const std::string& reason) {
    const std::string text = fmt::format(kStartFailureText, program, reason);
    GtkWidget* dialog = new_message_dialog(GTK_MESSAGE_ERROR, product::kName, text.c_str());
    // The dialog is shown rather than run, so it does not block; it destroys itself on any
    // response, and this function returns at once.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

}  // namespace halvern::platform::linux_gtk
