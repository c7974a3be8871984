// The window shell on GTK 3: its event loop and the proxies that wake it, with the top-level window, the
// WebKitGTK web view and the desktop services each in a file of its own.

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "src/platform/event_delivery.hpp"
#include "src/platform/linux/shell_services_linux.hpp"
#include "src/platform/linux/top_level_window_linux.hpp"
#include "src/platform/linux/webkit_view_linux.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::platform {

namespace {

// Shared between the shell (main thread) and its proxies (any thread). `delivery` is touched only on the
// main thread: by the shell, and by the idle callbacks that the proxies schedule on the main context.
struct WakeState {
    // The shell sets this after GTK is initialised and clears it in its destructor, so an idle
    // callback still queued after the shell has gone delivers nothing.
    EventDelivery* delivery = nullptr;
    // True from the wake that queues an idle callback until that callback starts, so any number of
    // wakes in between queue only one.
    std::atomic<bool> pending{false};
};

class GtkEventLoopProxy final : public EventLoopProxy {
public:
    explicit GtkEventLoopProxy(std::shared_ptr<WakeState> state) : state_(std::move(state)) {}

    void wake() override {
        // exchange returns the earlier value: true means a callback is already queued and has not
        // cleared the flag yet.
        if (state_->pending.exchange(true)) return;  // one wake-up serves every post before it runs
        // Each queued source holds its own shared_ptr, deleted by the destroy notify once the
        // source is removed, so the WakeState outlives the shell and every proxy while a callback
        // waits.
        g_idle_add_full(G_PRIORITY_DEFAULT, &GtkEventLoopProxy::on_idle,
                        new std::shared_ptr<WakeState>(state_),
                        [](gpointer data) { delete static_cast<std::shared_ptr<WakeState>*>(data); });
    }

private:
    static gboolean on_idle(gpointer data) {
        auto& state = *static_cast<std::shared_ptr<WakeState>*>(data);
        // Cleared before delivering, so a wake posted during delivery queues a fresh callback
        // instead of being lost.
        state->pending = false;
        if (state->delivery) state->delivery->deliver(shell_event::Woken{});
        return G_SOURCE_REMOVE;
    }

    std::shared_ptr<WakeState> state_;
};

// A GLib timeout source; its state outlives the timer while the callback runs, which may drop the timer.
class GlibTimer final : public Timer {
public:
    GlibTimer(std::chrono::milliseconds delay, std::function<void()> callback)
        : state_(std::make_shared<State>(std::move(callback))) {
        // The delay is clamped to 0 through G_MAXUINT milliseconds, so a negative delay of -5 ms
        // fires on the next iteration and an oversized one waits G_MAXUINT ms.
        state_->source = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT)),
            &GlibTimer::on_timeout, new std::shared_ptr<State>(state_),
            [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    }
    GlibTimer(const GlibTimer&) = delete;
    GlibTimer& operator=(const GlibTimer&) = delete;
    ~GlibTimer() override {
        // A source of 0 means the timer has fired already and GLib removes its source by itself.
        if (state_->source != 0) g_source_remove(state_->source);
    }

private:
    struct State {
        explicit State(std::function<void()> callback) : callback(std::move(callback)) {}
        std::function<void()> callback;
        guint source = 0;
    };

    static gboolean on_timeout(gpointer data) {
        // A copy of the pointer, so the State lives through the callback even if the callback
        // destroys this timer.
        const auto state = *static_cast<std::shared_ptr<State>*>(data);
        // Zeroed before the callback, so a destructor run by the callback does not remove the
        // source that is being dispatched.
        state->source = 0;
        state->callback();
        return G_SOURCE_REMOVE;
    }

    std::shared_ptr<State> state_;
};

class GtkWindowShell final : public WindowShell {
public:
    GtkWindowShell() : wake_(std::make_shared<WakeState>()) {
        GError* error = nullptr;
        // With no arguments passed, a failure, usually no display, is kept for create_window to
        // report instead of ending the program.
        if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
            init_error_ = error ? error->message : "Cannot open display";
            g_clear_error(&error);
        }
        wake_->delivery = &delivery_;
    }
    GtkWindowShell(const GtkWindowShell&) = delete;
    GtkWindowShell& operator=(const GtkWindowShell&) = delete;
    ~GtkWindowShell() override { wake_->delivery = nullptr; }

    // Every proxy shares the one WakeState, so the pending flag coalesces wakes from all of them.
    std::shared_ptr<EventLoopProxy> proxy() override { return std::make_shared<GtkEventLoopProxy>(wake_); }

    common::Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) override {
        if (!init_error_.empty()) return common::fail(init_error_);
        return std::make_unique<linux_gtk::TopLevelWindow>(options, delivery_);
    }

    common::Result<std::unique_ptr<WebView>> create_web_view(Window& window,
                                                             const WebViewOptions& options) override {
        // A window made by another shell fails this cast and is refused.
        auto* gtk_window = dynamic_cast<linux_gtk::TopLevelWindow*>(&window);
        if (!gtk_window) return common::fail("the window was not made by this shell");
        return linux_gtk::create_webkit_view(*gtk_window, options);
    }

    std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay,
                                       std::function<void()> callback) override {
        return std::make_unique<GlibTimer>(delay, std::move(callback));
    }

    void run(const ShellEventHandler& handler) override {
        // EventDelivery drives the loop through gtk_main; the stop callback given to delivery_
        // ends it.
        delivery_.run(handler, [] { gtk_main(); });
    }

    std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                     const std::vector<FileFilter>& filters) override {
        return linux_gtk::choose_file(title, filters);
    }

    void open_url(const std::string& url) override { linux_gtk::open_url(url); }

    StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters) override {
        return linux_gtk::start_program(file, parameters);
    }

    void show_start_failure(const std::string& program, const std::string& reason) override {
        linux_gtk::show_start_failure(program, reason);
    }

private:
    std::string init_error_;
    EventDelivery delivery_{[] {
        // gtk_main_level is 0 outside gtk_main, so a stop asked for before run or after it returns
        // quits no loop.
        if (gtk_main_level() > 0) gtk_main_quit();
    }};
    std::shared_ptr<WakeState> wake_;
};

}  // namespace

std::unique_ptr<WindowShell> create_window_shell() { return std::make_unique<GtkWindowShell>(); }

}  // namespace halvern::platform
