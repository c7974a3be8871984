// The window shell on GTK 3 with a WebKitGTK web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "src/common/product.hpp"
#include "src/platform/event_delivery.hpp"
#include "src/platform/linux/gtk_display_linux.hpp"
#include "src/platform/linux/program_command_linux.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::platform {

namespace {

constexpr const char* kMessageHandler = "ipc";
// The script world of the launcher's own relay: pages, whatever their frame, never run in it.
constexpr const char* kBridgeWorld = "halvern-bridge";

// Gives the top-level document a frozen `window.ipc` before any other script runs. Its messages travel as
// events on the top-level document, which frames of other origins cannot reach; what it needs is taken
// at document start, so a page cannot redirect the launcher's messages later.
constexpr const char* kIpcBridgeScript =
    "(function(){var target=document;var dispatch=EventTarget.prototype.dispatchEvent;var "
    "Message=CustomEvent;"
    "Object.defineProperty(window,'ipc',{value:Object.freeze({postMessage:function(text){"
    "dispatch.call(target,new Message('halvern-ipc',{detail:String(text)}));}})});})();";

// Runs in the launcher's own world of the top-level document only, the one place where the message
// handler exists: it relays each bridge event with the address of the document that raised it.
constexpr const char* kIpcRelayScript =
    "(function(){var handler=window.webkit.messageHandlers.ipc;"
    "document.addEventListener('halvern-ipc',function(event){"
    "if(typeof event.detail!=='string')return;"
    "handler.postMessage({text:event.detail,source:location.href,top:window===window.top});});})();";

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
    WebKitView(GtkMainWindow& window, const WebViewOptions& options)
        : on_message_(options.on_message), on_navigation_(options.on_navigation) {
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
        // Registered in the launcher's world only: the pages' own scripts, in any frame, cannot see it.
        webkit_user_content_manager_register_script_message_handler_in_world(content_, kMessageHandler,
                                                                             kBridgeWorld);
        add_document_start_script(kIpcRelayScript, kBridgeWorld);
        add_document_start_script(kIpcBridgeScript, nullptr);
        add_document_start_script(options.initialization_script.c_str(), nullptr);

        // Media may start without a user gesture.
        WebKitWebsitePolicies* policies =
            webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        view_ = GTK_WIDGET(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                          "user-content-manager", content_,
                                                          "website-policies", policies, nullptr)));
        g_object_unref(policies);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitView::on_decide_policy), this);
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
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(content_, this);
        webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kMessageHandler,
                                                                               kBridgeWorld);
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
    // Into the top-level document only, in `world` (the page's own when null).
    void add_document_start_script(const char* source, const char* world) {
        constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
        constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source, frames, time, world, nullptr, nullptr)
                  : webkit_user_script_new(source, frames, time, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_object(value)) return;
        PageMessage message;
        if (!read_string(value, "text", message.text) || !read_string(value, "source", message.source))
            return;
        JSCValue* top = jsc_value_object_get_property(value, "top");
        message.from_top_frame = jsc_value_is_boolean(top) && jsc_value_to_boolean(top);
        g_object_unref(top);
        static_cast<WebKitView*>(self)->on_message_(std::move(message));
    }

    // The whole string, NUL characters included.
    static bool read_string(JSCValue* object, const char* name, std::string& out) {
        JSCValue* property = jsc_value_object_get_property(object, name);
        const bool is_string = jsc_value_is_string(property);
        if (is_string) {
            GBytes* bytes = jsc_value_to_string_as_bytes(property);
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            out.assign(data ? data : "", size);
            g_bytes_unref(bytes);
        }
        g_object_unref(property);
        return is_string;
    }

    // New windows are asked before they open. The top-level document is asked once its answer has come
    // (the engine does not tell the frame of a navigation before that), so another site's document never
    // replaces it; frames load freely.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
        std::optional<NavigationRequest> request;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            request = NavigationRequest{
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), true};
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
                request =
                    NavigationRequest{webkit_uri_response_get_uri(
                                          webkit_response_policy_decision_get_response(response_decision)),
                                      false};
            }
        }
        if (!request || static_cast<WebKitView*>(self)->on_navigation_(*request) == NavigationDecision::Allow)
            return FALSE;  // the engine's own handling
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    std::function<void(PageMessage)> on_message_;
    std::function<NavigationDecision(const NavigationRequest&)> on_navigation_;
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

    // Does not hold up the event loop.
    void show_start_failure(const std::string& program, const std::string& reason) override {
        const std::string text = fmt::format(kStartFailureText, program, reason);
        GtkWidget* dialog = linux_gtk::new_message_dialog(GTK_MESSAGE_ERROR, product::kName, text.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(dialog);
    }

private:
    StartOutcome not_started(const std::filesystem::path& file, const std::string& reason) {
        show_start_failure(file.string(), reason);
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
