// The window shell on Win32 with a WebView2 web view.

#include <windows.h>

#include <objbase.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>

#include "src/common/product.hpp"
#include "src/platform/event_delivery.hpp"
#include "src/platform/window_shell.hpp"
#include "src/platform/windows/shell_services_windows.hpp"
#include "src/platform/windows/top_level_window_windows.hpp"
#include "src/platform/windows/webview2/webview2_host_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

namespace {

// Posted to the main thread by the event-loop proxy.
constexpr UINT kWakeMessage = WM_APP + 1;

// Shared between the shell (main thread) and its proxies (any thread).
struct WakeState {
    DWORD thread = 0;
    // A wake message is on its way; later wakes ride on it.
    std::atomic<bool> pending{false};
};

class ThreadMessageProxy final : public EventLoopProxy {
public:
    explicit ThreadMessageProxy(std::shared_ptr<WakeState> state) : state_(std::move(state)) {}

    void wake() override {
        if (state_->pending.exchange(true)) return;
        // A full queue, or a thread that has ended: the next wake tries again.
        if (!PostThreadMessageW(state_->thread, kWakeMessage, 0, 0)) state_->pending = false;
    }

private:
    std::shared_ptr<WakeState> state_;
};

// A thread timer of the main thread: the loop's DispatchMessageW calls its procedure, which finds the
// callback by the timer's identifier (the procedure gets nothing else).
class ThreadTimer final : public Timer {
public:
    ThreadTimer(std::chrono::milliseconds delay, std::function<void()> callback) {
        const auto milliseconds = static_cast<UINT>(
            std::clamp<std::int64_t>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
        id_ = SetTimer(nullptr, 0, milliseconds, &ThreadTimer::on_timer);
        if (id_ != 0) callbacks()[id_] = std::move(callback);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    ~ThreadTimer() override {
        if (id_ == 0 || callbacks().erase(id_) == 0) return;  // not made, or already fired
        KillTimer(nullptr, id_);
    }

private:
    static std::map<UINT_PTR, std::function<void()>>& callbacks() {
        static std::map<UINT_PTR, std::function<void()>> waiting;
        return waiting;
    }

    // Once only; the callback may destroy its timer.
    static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        const auto found = callbacks().find(id);
        if (found == callbacks().end()) return;
        const auto callback = std::move(found->second);
        callbacks().erase(found);
        callback();
    }

    UINT_PTR id_ = 0;
};

class Win32WindowShell final : public WindowShell {
public:
    Win32WindowShell() : wake_(std::make_shared<WakeState>()) {
        wake_->thread = GetCurrentThreadId();
        // The thread's message queue exists from now on, so no early wake is lost.
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        // WebView2 needs a single-threaded apartment on the thread that owns its windows.
        com_initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        windows::TopLevelWindow::register_class();
    }
    Win32WindowShell(const Win32WindowShell&) = delete;
    Win32WindowShell& operator=(const Win32WindowShell&) = delete;
    ~Win32WindowShell() override {
        if (com_initialised_) CoUninitialize();
    }

    std::shared_ptr<EventLoopProxy> proxy() override { return std::make_shared<ThreadMessageProxy>(wake_); }

    common::Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) override {
        auto window = windows::TopLevelWindow::create(options, delivery_);
        if (!window) return common::fail(std::move(window.error()));
        return std::unique_ptr<Window>(std::move(*window));
    }

    common::Result<std::unique_ptr<WebView>> create_web_view(Window& window,
                                                             const WebViewOptions& options) override {
        auto* top_level = dynamic_cast<windows::TopLevelWindow*>(&window);
        if (!top_level) return common::fail("the window was not made by this shell");
        return windows::webview2::create_webview2(
            *top_level, options, [this](const std::function<bool()>& done) { return pump(done); });
    }

    std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay,
                                       std::function<void()> callback) override {
        return std::make_unique<ThreadTimer>(delay, std::move(callback));
    }

    void run(const ShellEventHandler& handler) override {
        delivery_.run(handler, [this] {
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) dispatch(message);
        });
    }

    std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                     const std::vector<FileFilter>& filters) override {
        return windows::choose_file(title, filters);
    }
    void open_url(const std::string& url) override { windows::open_url(url); }
    StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters) override {
        return windows::start_program(file, parameters);
    }
    // Modal, without owner window, like the shell's own message for a file it cannot start.
    void show_start_failure(const std::string& program, const std::string& reason) override {
        const std::wstring text = windows::to_wide(fmt::format(kStartFailureText, program, reason));
        ::MessageBoxW(nullptr, text.c_str(), windows::to_wide(product::kName).c_str(), MB_OK | MB_ICONERROR);
    }

private:
    // Dispatches the thread's messages until `done` holds, inside the loop or before it runs; false when
    // a quit request came first, which is posted again for the loop outside.
    bool pump(const std::function<bool()>& done) {
        MSG message;
        while (!done()) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0 || got == -1) {
                if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            dispatch(message);
        }
        return true;
    }

    void dispatch(const MSG& message) {
        if (message.hwnd == nullptr && message.message == kWakeMessage) {
            wake_->pending = false;
            delivery_.deliver(shell_event::Woken{});
        } else {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // A modal loop that ran meanwhile (a dialog, the system's window move) dropped the thread's
        // messages, the wake among them: its wake is delivered now.
        if (wake_->pending && !wake_queued()) {
            wake_->pending = false;
            delivery_.deliver(shell_event::Woken{});
        }
    }

    static bool wake_queued() {
        MSG message;
        const HWND thread_messages_only = reinterpret_cast<HWND>(-1);
        return PeekMessageW(&message, thread_messages_only, kWakeMessage, kWakeMessage, PM_NOREMOVE);
    }

    std::shared_ptr<WakeState> wake_;
    EventDelivery delivery_{[] { PostQuitMessage(0); }};
    bool com_initialised_ = false;
};

}  // namespace

std::unique_ptr<WindowShell> create_window_shell() { return std::make_unique<Win32WindowShell>(); }

}  // namespace halvern::platform
