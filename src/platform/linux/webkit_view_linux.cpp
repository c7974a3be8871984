#include "src/platform/linux/webkit_view_linux.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "src/platform/platform.hpp"

namespace halvern::platform::linux_gtk {
namespace {

constexpr const char* kMessageHandler = "ipc";
// From this status on, an answer is an error (client or server).
constexpr int kFirstErrorStatus = 400;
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

class WebKitView final : public WebView {
public:
    WebKitView(TopLevelWindow& window, const WebViewOptions& options)
        : on_message_(options.on_message),
          on_navigation_(options.on_navigation),
          on_load_finished_(options.on_load_finished),
          on_load_failed_(options.on_load_failed) {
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
        g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitView::on_load_changed), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&WebKitView::on_load_failed), this);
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

    void load(const std::string& url) override {
        own_page_address_.reset();
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
    }

    // The engine gives the page the address itself (`location.href`), so the relay reports it as the source.
    void show_page(const std::string& html, const std::string& address) override {
        own_page_address_ = address;
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), html.c_str(), address.c_str());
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
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        std::optional<NavigationRequest> request;
        std::optional<int> error_status;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            request = NavigationRequest{
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), true};
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
                WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
                request = NavigationRequest{webkit_uri_response_get_uri(response), false};
                const auto status = static_cast<int>(webkit_uri_response_get_status_code(response));
                if (status >= kFirstErrorStatus) error_status = status;
                if (self->is_own_page(request->url)) return FALSE;
            }
        }
        if (!request || self->on_navigation_(*request) == NavigationDecision::Allow) {
            if (!error_status) return FALSE;  // the engine's own handling
            // The error page's body is never shown: the load fails with the status, in on_load_failed.
            self->error_status_ = error_status;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // The launcher's own page is shown once, by show_page.
    bool is_own_page(const std::string& url) {
        if (own_page_address_ != url) return false;
        own_page_address_.reset();
        return true;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto& finished = static_cast<WebKitView*>(self)->on_load_finished_;
        if (event == WEBKIT_LOAD_FINISHED && finished) finished();
    }

    // A load interrupted by another, or refused by on_navigation, is no failure; a refused error status is.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                   gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        PageLoadFailure failure{uri ? uri : "", error ? error->message : "",
                                std::exchange(self->error_status_, {})};
        if (!failure.http_status &&
            (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
             g_error_matches(error, WEBKIT_POLICY_ERROR,
                             WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)))
            return FALSE;
        if (failure.http_status) failure.reason.clear();
        if (self->on_load_failed_) self->on_load_failed_(failure);
        return TRUE;  // no error page of the engine's own
    }

    std::function<void(PageMessage)> on_message_;
    std::function<NavigationDecision(const NavigationRequest&)> on_navigation_;
    std::function<void()> on_load_finished_;
    std::function<void(const PageLoadFailure&)> on_load_failed_;
    // Where show_page put the launcher's own page, until the engine has asked about it.
    std::optional<std::string> own_page_address_;
    // The status of an error answer refused at its response, for the failure that follows.
    std::optional<int> error_status_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkWidget* view_ = nullptr;
};

}  // namespace

std::unique_ptr<WebView> create_webkit_view(TopLevelWindow& window, const WebViewOptions& options) {
    return std::make_unique<WebKitView>(window, options);
}

}  // namespace halvern::platform::linux_gtk
