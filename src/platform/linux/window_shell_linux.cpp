// The window shell on GTK 3 with a WebKitGTK web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "src/platform/event_delivery.hpp"
#include "src/platform/linux/gtk_display_linux.hpp"
#include "src/platform/linux/program_command_linux.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::platform {

namespace {

constexpr const char* kMessageHandler = "ipc";

// Gives every top-level document a frozen `window.ipc` before any other script runs. The handler is
// taken at document start, so a page cannot redirect the launcher's messages later.
constexpr const char* kIpcBridgeScript =
    "(function(){var handler=window.webkit.messageHandlers.ipc;"
    "Object.defineProperty(window,'ipc',{value:Object.freeze({postMessage:function(text){"
    "handler.postMessage(text);}})});})();";

// Shared between the shell (main thread) and its proxies (any thread). `delivery` is touched only on the
// main thread: by the shell, and by the idle callbacks that the proxies schedule on the main context.
struct WakeState {
    EventDelivery* delivery = nullptr;
    std::atomic<bool> pending{false};
};

class GtkEventLoopProxy final : public EventLoopProxy {
public:
    explicit GtkEventLoopProxy(std::shared_ptr<WakeState> state) : state_(std::move(state)) {}

    void wake() override {
        if (state_->pending.exchange(true)) return;  // one wake-up serves every post before it runs
        g_idle_add_full(G_PRIORITY_DEFAULT, &GtkEventLoopProxy::on_idle,
                        new std::shared_ptr<WakeState>(state_),
                        [](gpointer data) { delete static_cast<std::shared_ptr<WakeState>*>(data); });
    }

private:
    static gboolean on_idle(gpointer data) {
        auto& state = *static_cast<std::shared_ptr<WakeState>*>(data);
        state->pending = false;
        if (state->delivery) state->delivery->deliver(shell_event::Woken{});
        return G_SOURCE_REMOVE;
    }

    std::shared_ptr<WakeState> state_;
};

class GtkMainWindow final : public Window {
public:
    GtkMainWindow(const WindowOptions& options, EventDelivery& delivery) : delivery_(delivery) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(window_);
        gtk_window_set_title(window, options.title.c_str());
        gtk_window_set_default_size(window, options.width, options.height);
        gtk_window_set_resizable(window, options.resizable);
        gtk_window_set_decorated(window, options.decorations);
        set_icon_beside_executable(window);
        if (options.transparent) make_transparent();
        gtk_window_get_default_size(window, &width_, &height_);
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkMainWindow::on_delete), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkMainWindow::on_configure), this);
        // A window of its own on the display, so its monitor is known before it is shown.
        gtk_widget_realize(window_);
    }
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;
    ~GtkMainWindow() override {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }

    GtkContainer* container() { return GTK_CONTAINER(window_); }

    Rectangle outer_rectangle() override {
        GdkRectangle frame{};
        GdkWindow* native = gtk_widget_get_window(window_);
        if (native && gtk_widget_get_mapped(window_)) {
            gdk_window_get_frame_extents(native, &frame);
        } else {
            // Not framed by the window manager yet: the outer rectangle is the client area.
            gtk_window_get_position(GTK_WINDOW(window_), &frame.x, &frame.y);
            gtk_window_get_size(GTK_WINDOW(window_), &frame.width, &frame.height);
        }
        return physical(frame, gtk_widget_get_scale_factor(window_));
    }

    Rectangle monitor_rectangle() override {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkWindow* native = gtk_widget_get_window(window_);
        GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                                     : gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return {};
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        return physical(geometry, gdk_monitor_get_scale_factor(monitor));
    }

    double scale_factor() override { return gtk_widget_get_scale_factor(window_); }

    void move_to(std::int32_t left, std::int32_t top) override {
        const int scale = gtk_widget_get_scale_factor(window_);
        gtk_window_move(GTK_WINDOW(window_), left / scale, top / scale);
    }

    bool set_rounded_region(std::int32_t width, std::int32_t height, std::int32_t ellipse) override {
        const int scale = gtk_widget_get_scale_factor(window_);
        const int logical_width = width / scale;
        const int logical_height = height / scale;
        if (logical_width <= 0 || logical_height <= 0) return false;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, logical_width, logical_height);
        if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(mask);
            return false;
        }
        cairo_t* cairo = cairo_create(mask);
        const double radius = ellipse / 2.0 / scale;
        const double right = logical_width;
        const double bottom = logical_height;
        cairo_new_sub_path(cairo);
        cairo_arc(cairo, right - radius, radius, radius, -G_PI / 2, 0);
        cairo_arc(cairo, right - radius, bottom - radius, radius, 0, G_PI / 2);
        cairo_arc(cairo, radius, bottom - radius, radius, G_PI / 2, G_PI);
        cairo_arc(cairo, radius, radius, radius, G_PI, 3 * G_PI / 2);
        cairo_close_path(cairo);
        cairo_fill(cairo);
        cairo_destroy(cairo);
        cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
        cairo_surface_destroy(mask);
        if (!region) return false;
        gtk_widget_shape_combine_region(window_, region);
        cairo_region_destroy(region);
        return true;
    }

    void show() override { gtk_widget_show(window_); }

    void begin_drag() override {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (!pointer) return;
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y,
                                   gtk_get_current_event_time());
    }

    void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }

private:
    static Rectangle physical(const GdkRectangle& logical, int scale) {
        return {logical.x * scale, logical.y * scale, logical.width * scale, logical.height * scale};
    }

    // The icon is a PNG beside the executable, named like it; without one the window has none.
    static void set_icon_beside_executable(GtkWindow* window) {
        std::error_code code;
        auto icon = std::filesystem::read_symlink("/proc/self/exe", code);
        if (code) return;
        icon += ".png";
        if (!std::filesystem::is_regular_file(icon, code)) return;
        gtk_window_set_icon_from_file(window, icon.c_str(), nullptr);
    }

    void make_transparent() {
        GdkScreen* screen = gtk_widget_get_screen(window_);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkMainWindow*>(self)->delivery_.deliver(shell_event::CloseRequested{});
        return TRUE;  // the handler decides whether the window goes
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
        auto& window = *static_cast<GtkMainWindow*>(self);
        if (event->width != window.width_ || event->height != window.height_) {
            window.width_ = event->width;
            window.height_ = event->height;
            window.delivery_.deliver(shell_event::WindowResized{});
        }
        return FALSE;
    }

    EventDelivery& delivery_;
    GtkWidget* window_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

class WebKitView final : public WebView {
public:
    WebKitView(GtkMainWindow& window, const WebViewOptions& options) : on_message_(options.on_message) {
        const auto data_folder = options.data_folder.string();
        const auto cache_folder = (std::filesystem::path(g_get_user_cache_dir()) / kProductFolder).string();
        WebKitWebsiteDataManager* data =
            webkit_website_data_manager_new("base-data-directory", data_folder.c_str(),
                                            "base-cache-directory", cache_folder.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);

        content_ = webkit_user_content_manager_new();
        g_signal_connect(content_, "script-message-received::ipc", G_CALLBACK(&WebKitView::on_script_message),
                         this);
        webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);
        add_document_start_script(kIpcBridgeScript);
        add_document_start_script(options.initialization_script.c_str());

        // Media may start without a user gesture.
        WebKitWebsitePolicies* policies =
            webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        view_ = GTK_WIDGET(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                          "user-content-manager", content_,
                                                          "website-policies", policies, nullptr)));
        g_object_unref(policies);
        if (options.transparent) {
            const GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &clear);
        }
        gtk_container_add(window.container(), view_);
        gtk_widget_show(view_);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), options.start_url.c_str());
    }
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;
    ~WebKitView() override {
        g_signal_handlers_disconnect_by_data(content_, this);
        webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
        gtk_widget_destroy(view_);
        g_object_unref(view_);
        g_object_unref(content_);
        g_object_unref(context_);
    }

    void run_script(const std::string& script) override {
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

private:
    void add_document_start_script(const char* source) {
        WebKitUserScript* script =
            webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        const std::string message = text ? text : "";
        g_free(text);
        static_cast<WebKitView*>(self)->on_message_(message);
    }

    std::function<void(std::string)> on_message_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkWidget* view_ = nullptr;
};

class GtkWindowShell final : public WindowShell {
public:
    GtkWindowShell() : wake_(std::make_shared<WakeState>()) {
        GError* error = nullptr;
        if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
            init_error_ = error ? error->message : "Cannot open display";
            g_clear_error(&error);
        }
        wake_->delivery = &delivery_;
    }
    GtkWindowShell(const GtkWindowShell&) = delete;
    GtkWindowShell& operator=(const GtkWindowShell&) = delete;
    ~GtkWindowShell() override { wake_->delivery = nullptr; }

    std::shared_ptr<EventLoopProxy> proxy() override { return std::make_shared<GtkEventLoopProxy>(wake_); }

    common::Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) override {
        if (!init_error_.empty()) return common::fail(init_error_);
        return std::make_unique<GtkMainWindow>(options, delivery_);
    }

    common::Result<std::unique_ptr<WebView>> create_web_view(Window& window,
                                                             const WebViewOptions& options) override {
        auto* gtk_window = dynamic_cast<GtkMainWindow*>(&window);
        if (!gtk_window) return common::fail("the window was not made by this shell");
        return std::make_unique<WebKitView>(*gtk_window, options);
    }

    void run(const ShellEventHandler& handler) override {
        delivery_.run(handler, [] { gtk_main(); });
    }

    std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                     const std::vector<FileFilter>& filters) override {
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

    void open_url(const std::string& url) override {
        GError* error = nullptr;
        gtk_show_uri_on_window(nullptr, url.c_str(), GDK_CURRENT_TIME, &error);
        g_clear_error(&error);
    }

    StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters) override {
        const char* search_path = std::getenv("PATH");
        const auto command = linux_gtk::program_command(file, parameters, search_path ? search_path : "");
        if (!command) return not_started(file, command.error().message());

        std::vector<gchar*> argv;
        for (const auto& word : *command) argv.push_back(const_cast<gchar*>(word.c_str()));
        argv.push_back(nullptr);
        GError* error = nullptr;
        // Without G_SPAWN_DO_NOT_REAP_CHILD the program is detached and reaped by the system.
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                           &error)) {
            const std::string reason = error ? error->message : "unknown error";
            g_clear_error(&error);
            return not_started(file, reason);
        }
        return StartOutcome::Started;
    }

private:
    // The system's message for a program it cannot start; it does not hold up the event loop.
    static StartOutcome not_started(const std::filesystem::path& file, const std::string& reason) {
        const std::string text = "Cannot start \"" + file.string() + "\": " + reason;
        GtkWidget* dialog =
            linux_gtk::new_message_dialog(GTK_MESSAGE_ERROR, "Halvern Launcher", text.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(dialog);
        return StartOutcome::NotStarted;
    }

    std::string init_error_;
    EventDelivery delivery_{[] {
        if (gtk_main_level() > 0) gtk_main_quit();
    }};
    std::shared_ptr<WakeState> wake_;
};

}  // namespace

std::unique_ptr<WindowShell> create_window_shell() { return std::make_unique<GtkWindowShell>(); }

}  // namespace halvern::platform
