#include "src/platform/windows/webview2/webview2_host_windows.hpp"

#include <objbase.h>

#include <cstring>
#include <optional>
#include <string>

#include "src/platform/windows/webview2/com_object.hpp"
#include "src/platform/windows/webview2/webview2_loader_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform::windows::webview2 {
namespace {

// Gives every top-level document a frozen `window.ipc` before any other script runs. The engine's
// `postMessage` is taken at document start, so a page cannot redirect the launcher's messages later.
constexpr const wchar_t* kIpcBridgeScript =
    L"(function(){var webview=window.chrome.webview;var post=webview.postMessage.bind(webview);"
    L"Object.defineProperty(window,'ipc',{value:Object.freeze({postMessage:function(text){"
    L"post(String(text));}})});})();";

// A fresh CoTaskMemAlloc copy, which the caller frees; nullptr for the empty text.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (text.empty()) return S_OK;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

// The options the engine reads when it creates the environment.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_version_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }

private:
    std::wstring arguments_ = kBrowserArguments;
    std::wstring language_;
    std::wstring target_version_ = kTargetBrowserVersion;
    BOOL single_sign_on_ = FALSE;
};

using EnvironmentCompleted =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptExecuted = Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationCompletedEventArgs*>;

// The address the engine gives a page shown from a string.
constexpr const char* kStringPageSource = "about:blank";

// The engine's reason for a failed navigation, as the player reads it.
std::string web_error_text(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
            return "the server's certificate is for another name";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
            return "the server's certificate has expired";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
            return "the client certificate contains errors";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
            return "the server's certificate was revoked";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return "the server's certificate is invalid";
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
            return "the server is unreachable";
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return "the connection timed out";
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return "the server's answer is invalid";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
            return "the connection was aborted";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
            return "the connection was reset";
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return "the network is disconnected";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
            return "cannot connect to the server";
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return "the server's name cannot be resolved";
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return "the load was canceled";
        case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
            return "a redirect failed";
        case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
            return "an unexpected error";
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
            return "the server asks for credentials";
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
            return "the proxy asks for credentials";
        case COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN:
            break;
    }
    // The engine names no reason for an answer with an error status either.
    return "the server answered with an error, or the load failed for a reason the engine does not name";
}

// The address the engine gives the navigation of a page shown from a string: its own "about:blank", or
// the page as a data address.
bool is_string_page_address(const std::string& address) {
    return address == kStringPageSource || address.starts_with("data:");
}

// A text the engine hands over through `get` (which allocates it), as UTF-8; nothing when `get` fails.
template <typename Get>
std::optional<std::string> engine_text(Get&& get) {
    LPWSTR text = nullptr;
    const HRESULT result = get(&text);
    std::optional<std::string> utf8;
    if (SUCCEEDED(result) && text != nullptr) utf8 = to_utf8(text);
    CoTaskMemFree(text);
    return utf8;
}

class WebView2View final : public WebView, public WindowContent {
public:
    WebView2View(TopLevelWindow& window, ComPtr<ICoreWebView2Environment> environment,
                 ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> view)
        : window_(window),
          environment_(std::move(environment)),
          controller_(std::move(controller)),
          view_(std::move(view)) {
        window_.set_content(this);
    }
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;
    ~WebView2View() override {
        window_.set_content(nullptr);
        if (message_token_) view_->remove_WebMessageReceived(*message_token_);
        if (navigation_token_) view_->remove_NavigationStarting(*navigation_token_);
        if (new_window_token_) view_->remove_NewWindowRequested(*new_window_token_);
        if (completed_token_) view_->remove_NavigationCompleted(*completed_token_);
        // Closing releases every handler the engine holds.
        controller_->Close();
    }

    void run_script(const std::string& script) override {
        view_->ExecuteScript(to_wide(script).c_str(),
                             make_com_object<ScriptExecuted>([](HRESULT, LPCWSTR) {}).get());
    }

    void load(const std::string& url) override { view_->Navigate(to_wide(url).c_str()); }

    // A page shown from a string has the origin "about:blank" on this engine; its messages are given
    // `address` as their source only while the top-level document is the one this call made.
    void show_page(const std::string& html, const std::string& address) override {
        own_page_ = OwnPage{address, true, std::nullopt, false};
        if (FAILED(view_->NavigateToString(to_wide(html).c_str()))) own_page_.pending = false;
    }

    void fit(const RECT& client) override { controller_->put_Bounds(client); }
    void set_visible(bool visible) override { controller_->put_IsVisible(visible ? TRUE : FALSE); }
    void window_moved() override { controller_->NotifyParentWindowPositionChanged(); }

    // Each message the top-level document posts as text goes to `on_message` with the document's address
    // (the engine raises this event for the top-level document only); other values are ignored.
    HRESULT listen(std::function<void(PageMessage)> on_message) {
        auto handler = make_com_object<MessageReceived>(
            [this, on_message = std::move(on_message)](ICoreWebView2*,
                                                       ICoreWebView2WebMessageReceivedEventArgs* args) {
                auto text = engine_text([args](LPWSTR* out) { return args->TryGetWebMessageAsString(out); });
                auto source = engine_text([args](LPWSTR* out) { return args->get_Source(out); });
                if (!text || !source) return;
                if (*source == kStringPageSource && own_page_.current) source = own_page_.address;
                on_message({std::move(*text), std::move(*source), true});
            });
        EventRegistrationToken token{};
        const HRESULT result = view_->add_WebMessageReceived(handler.get(), &token);
        if (SUCCEEDED(result)) message_token_ = token;
        return result;
    }

    // The top-level document's navigations and the page's new windows are cancelled when `on_navigation`
    // says so; an address the engine cannot tell is cancelled too.
    HRESULT guard_navigations(std::function<NavigationDecision(const NavigationRequest&)> on_navigation) {
        auto decide = [on_navigation = std::move(on_navigation)](std::optional<std::string> url,
                                                                 bool new_window) {
            return url && on_navigation({std::move(*url), new_window}) == NavigationDecision::Allow;
        };
        auto navigation = make_com_object<NavigationStarting>(
            [this, decide](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                auto uri = engine_text([args](LPWSTR* out) { return args->get_Uri(out); });
                if (own_page_.pending && uri && is_string_page_address(*uri)) {
                    // The navigation show_page started, which is the launcher's own (a redirect of a
                    // navigation it interrupted, still on its way, is not).
                    own_page_.pending = false;
                    UINT64 id = 0;
                    if (SUCCEEDED(args->get_NavigationId(&id))) own_page_.navigation = id;
                    return;
                }
                if (!decide(std::move(uri), false)) {
                    args->put_Cancel(TRUE);
                    return;
                }
                own_page_.current = false;
            });
        auto new_window = make_com_object<NewWindowRequested>(
            [decide](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                // Handled without a new window of its own: nothing opens.
                if (!decide(engine_text([args](LPWSTR* out) { return args->get_Uri(out); }), true))
                    args->put_Handled(TRUE);
            });
        EventRegistrationToken token{};
        HRESULT result = view_->add_NavigationStarting(navigation.get(), &token);
        if (FAILED(result)) return result;
        navigation_token_ = token;
        result = view_->add_NewWindowRequested(new_window.get(), &token);
        if (SUCCEEDED(result)) new_window_token_ = token;
        return result;
    }

    // The end of each top-level navigation: finished, failed (for a reason other than being canceled, by
    // another navigation or by guard_navigations), or the launcher's own page shown.
    HRESULT watch_loads(std::function<void()> on_finished,
                        std::function<void(const PageLoadFailure&)> on_failed) {
        auto handler = make_com_object<NavigationCompleted>(
            [this, on_finished = std::move(on_finished), on_failed = std::move(on_failed)](
                ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                BOOL success = FALSE;
                COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                UINT64 id = 0;
                if (FAILED(args->get_IsSuccess(&success))) return;
                const bool known_id = SUCCEEDED(args->get_NavigationId(&id));
                if (success) {
                    if (known_id && own_page_.navigation == id) own_page_.current = true;
                    if (on_finished) on_finished();
                    return;
                }
                if (FAILED(args->get_WebErrorStatus(&status)) ||
                    status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
                    return;
                if (known_id && own_page_.navigation == id) return;  // never shown again for its own failure
                auto url = engine_text([this](LPWSTR* out) { return view_->get_Source(out); });
                if (on_failed) on_failed({url.value_or(""), web_error_text(status), std::nullopt});
            });
        EventRegistrationToken token{};
        const HRESULT result = view_->add_NavigationCompleted(handler.get(), &token);
        if (SUCCEEDED(result)) completed_token_ = token;
        return result;
    }

    ICoreWebView2& view() { return *view_.get(); }

private:
    TopLevelWindow& window_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::optional<EventRegistrationToken> message_token_;
    std::optional<EventRegistrationToken> navigation_token_;
    std::optional<EventRegistrationToken> new_window_token_;
    std::optional<EventRegistrationToken> completed_token_;

    // The page of the launcher's own that show_page put in place.
    struct OwnPage {
        std::string address;
        // Asked for; its navigation has not started yet.
        bool pending = false;
        std::optional<UINT64> navigation;
        // It is the top-level document: shown, and no other navigation let through since.
        bool current = false;
    };
    OwnPage own_page_;
};

// The asynchronous creation, step by step; every callback comes on the main thread. The engine's
// callbacks share the creation, so one arriving after it was given up finds it still there.
class Creation : public std::enable_shared_from_this<Creation> {
public:
    Creation(TopLevelWindow& window, WebViewOptions options)
        : window_(window), options_(std::move(options)) {}

    bool finished() const { return error_.has_value() || navigating_; }
    std::optional<common::Error>& error() { return error_; }
    std::unique_ptr<WebView2View>& view() { return view_; }

    void start(const WebView2Loader& loader) {
        const HRESULT result = loader.create_environment_with_options(
            nullptr, options_.data_folder.c_str(), make_com_object<EnvironmentOptions>().get(),
            make_com_object<EnvironmentCompleted>([self = shared_from_this()](
                                                      HRESULT code, ICoreWebView2Environment* environment) {
                self->on_environment(code, environment);
            }).get());
        check(result, "Cannot create the WebView2 environment");
    }

private:
    void on_environment(HRESULT code, ICoreWebView2Environment* environment) {
        if (!check(code, "Cannot create the WebView2 environment")) return;
        environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
        check(environment_->CreateCoreWebView2Controller(
                  window_.handle(),
                  make_com_object<ControllerCompleted>([self = shared_from_this()](
                                                           HRESULT result,
                                                           ICoreWebView2Controller* controller) {
                      self->on_controller(result, controller);
                  }).get()),
              "Cannot create the WebView2 controller");
    }

    void on_controller(HRESULT code, ICoreWebView2Controller* created) {
        if (!check(code, "Cannot create the WebView2 controller")) return;
        auto controller = ComPtr<ICoreWebView2Controller>::share(created);
        ComPtr<ICoreWebView2> view;
        if (!check(controller->get_CoreWebView2(view.put()), "Cannot reach the web view")) {
            controller->Close();
            return;
        }
        view_ = std::make_unique<WebView2View>(window_, environment_, controller, view);
        if (options_.transparent) {
            // Windows 7 refuses a transparent background; the page then paints on white.
            if (auto controller2 = controller.query<ICoreWebView2Controller2>())
                controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
        }
        RECT client{};
        GetClientRect(window_.handle(), &client);
        view_->fit(client);
        view_->set_visible(true);
        if (!check(view_->listen(options_.on_message), "Cannot receive the page's messages")) return;
        if (!check(view_->guard_navigations(options_.on_navigation), "Cannot watch the page's navigations"))
            return;
        if (!check(view_->watch_loads(options_.on_load_finished, options_.on_load_failed),
                   "Cannot watch the page's loads"))
            return;
        add_script(kIpcBridgeScript, [this] {
            add_script(to_wide(options_.initialization_script).c_str(), [this] { navigate(); });
        });
    }

    // Registered scripts run only in documents created after their completion, so the next step
    // waits for it.
    void add_script(const wchar_t* script, std::function<void()> next) {
        auto handler = make_com_object<ScriptAdded>(
            [self = shared_from_this(), next = std::move(next)](HRESULT code, LPCWSTR) {
                if (self->check(code, "Cannot add the initialization script")) next();
            });
        check(view_->view().AddScriptToExecuteOnDocumentCreated(script, handler.get()),
              "Cannot add the initialization script");
    }

    void navigate() {
        if (check(view_->view().Navigate(to_wide(options_.start_url).c_str()),
                  "Cannot open the start address"))
            navigating_ = true;
    }

    // False, with the error kept, for a failure; the first failure ends the creation.
    bool check(HRESULT result, const char* context) {
        if (SUCCEEDED(result)) return true;
        if (!error_) error_ = common::Error(error_text(static_cast<DWORD>(result))).context(context);
        return false;
    }

    TopLevelWindow& window_;
    WebViewOptions options_;
    ComPtr<ICoreWebView2Environment> environment_;
    std::unique_ptr<WebView2View> view_;
    std::optional<common::Error> error_;
    bool navigating_ = false;
};

}  // namespace

common::Result<std::unique_ptr<WebView>> create_webview2(TopLevelWindow& window,
                                                         const WebViewOptions& options,
                                                         const MessagePump& pump) {
    auto loader = webview2_loader();
    if (!loader) return common::fail(std::move(loader.error()));
    const auto creation = std::make_shared<Creation>(window, options);
    creation->start(**loader);
    if (!pump([&creation] { return creation->finished(); })) {
        creation->view().reset();  // while the window is still there
        return common::fail("The event loop ended while the web view was being created");
    }
    if (creation->error()) return common::fail(std::move(*creation->error()));
    return std::unique_ptr<WebView>(std::move(creation->view()));
}

}  // namespace halvern::platform::windows::webview2
