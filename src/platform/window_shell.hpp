#pragma once

// The window shell: the main thread's event loop with a wake-up usable from any thread, the one top-level
// window with its web view, and the few desktop services a front end needs (open-file dialog, opening a
// link, starting a program). Every call but `EventLoopProxy::wake` belongs to the main thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/common/error.hpp"

namespace halvern::platform {

// A rectangle in physical pixels.
struct Rectangle {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

struct WindowOptions {
    std::string title;
    // Client size in logical pixels.
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool resizable = false;
    bool decorations = false;
    bool transparent = false;
};

// The top-level window, created hidden. Destroying it closes it.
class Window {
public:
    virtual ~Window() = default;
    // Outer rectangle (frame included), on the desktop.
    virtual Rectangle outer_rectangle() = 0;
    // Full rectangle of the monitor nearest to the window (panels included).
    virtual Rectangle monitor_rectangle() = 0;
    virtual double scale_factor() = 0;
    virtual void move_to(std::int32_t left, std::int32_t top) = 0;
    // Clips the window to the rectangle (0, 0)-(width, height) whose corners are quarter ellipses of
    // `ellipse` × `ellipse` pixels. False when the region cannot be made; the window is then unchanged.
    virtual bool set_rounded_region(std::int32_t width, std::int32_t height, std::int32_t ellipse) = 0;
    virtual void show() = 0;
    // Lets the user move the window with the mouse while the left button stays down.
    virtual void begin_drag() = 0;
    virtual void minimize() = 0;
};

// A message the page posted, with what the engine reports of the document that posted it.
struct PageMessage {
    std::string text;
    // The sending document's address.
    std::string source;
    // The sender is the window's top-level document, not a frame inside it.
    bool from_top_frame = false;
};

// An address the page asks the window to go to.
struct NavigationRequest {
    std::string url;
    // A new window (a link with a target, `window.open`) rather than the next top-level document.
    bool new_window = false;
};

enum class NavigationDecision { Allow, Cancel };

// Why the top-level document could not be shown.
struct PageLoadFailure {
    // The address that was being loaded, as far as the engine tells it.
    std::string url;
    // The engine's reason (for a connection, name or TLS error), or empty for an error status.
    std::string reason;
    // The server's status when it answered with 400 or more.
    std::optional<int> http_status;
};

struct WebViewOptions {
    // Where the web engine keeps cookies, storage and caches; created by the engine on first use.
    std::filesystem::path data_folder;
    bool transparent = false;
    std::string start_url;
    // Runs at the creation of every top-level document, before the page's own scripts. The page then
    // has a frozen `window.ipc` whose `postMessage(text)` hands `text` to `on_message`.
    std::string initialization_script;
    // Called on the main thread, once per message the engine lets through: at least every message of the
    // top-level document; whatever else arrives carries its sender, so that the receiver can refuse it.
    std::function<void(PageMessage)> on_message;
    // Asked on the main thread before the top-level document is replaced (for the start address too, and
    // on some engines only once the new address has answered) and before a new window opens; frames
    // inside the page are not asked. Cancel leaves the current document in place and opens nothing.
    std::function<NavigationDecision(const NavigationRequest&)> on_navigation;
    // Called on the main thread when a top-level document has finished loading.
    std::function<void()> on_load_finished;
    // Called on the main thread when a top-level document cannot be shown: a connection, name or TLS
    // error, or an answer of status 400 or more (whose body is not shown). The engine then shows nothing of
    // its own. A load that another load or a Cancel of `on_navigation` interrupts is not a failure.
    std::function<void(const PageLoadFailure&)> on_load_failed;
};

// The web view filling the window's client area. Media may play without a user gesture.
class WebView {
public:
    virtual ~WebView() = default;
    // Starts running `script` in the current page; its result and its errors are never reported.
    virtual void run_script(const std::string& script) = 0;
    // Loads `url` as the next top-level document.
    virtual void load(const std::string& url) = 0;
    // Shows `html`, a page of the launcher's own, as the top-level document at `address`: its messages
    // carry that address as their source (on every engine, whatever origin the engine itself gives such a
    // page), and its showing is not asked of `on_navigation`. Nothing is fetched from `address`.
    virtual void show_page(const std::string& html, const std::string& address) = 0;
};

// A callback waiting on the main thread's loop; destroying it before it runs cancels it.
class Timer {
public:
    virtual ~Timer() = default;
};

// Wakes the event loop from any thread; waking a loop that has ended does nothing.
class EventLoopProxy {
public:
    virtual ~EventLoopProxy() = default;
    virtual void wake() = 0;
};

// What the event loop hands its handler.
namespace shell_event {
// An `EventLoopProxy` woke the loop (several wakes may come as one).
struct Woken {};
// The window's outer size changed.
struct WindowResized {};
// The user asked to close the window; it stays open unless the handler ends the loop.
struct CloseRequested {};
// The loop has stopped: the last event, delivered while the window is still on screen.
struct LoopDestroyed {};
}  // namespace shell_event
using ShellEvent = std::variant<shell_event::Woken, shell_event::WindowResized, shell_event::CloseRequested,
                                shell_event::LoopDestroyed>;

enum class ControlFlow { Wait, Exit };
// Called for each event, never re-entered: events arriving during a handler call (inside a modal
// dialog, say) wait until it returns. Setting the flow to Exit stops the loop.
using ShellEventHandler = std::function<void(const ShellEvent&, ControlFlow&)>;

struct FileFilter {
    std::string name;
    std::string pattern;
};

enum class StartOutcome { Started, NotStarted };

class WindowShell {
public:
    virtual ~WindowShell() = default;

    virtual std::shared_ptr<EventLoopProxy> proxy() = 0;
    // Errors: the toolkit's reason, e.g. that no display can be opened.
    virtual common::Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) = 0;
    // Builds the web view into `window` and starts loading the start address.
    virtual common::Result<std::unique_ptr<WebView>> create_web_view(Window& window,
                                                                     const WebViewOptions& options) = 0;
    // Calls `callback` once on the main thread, from the loop, after `delay`.
    virtual std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay,
                                               std::function<void()> callback) = 0;
    // Runs the loop on the calling (main) thread until the handler asks to exit.
    virtual void run(const ShellEventHandler& handler) = 0;

    // A modal open-file dialog with no owner window; the file chosen, or nothing.
    virtual std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                             const std::vector<FileFilter>& filters) = 0;
    // Opens an address with the desktop's default handler; failures are ignored.
    virtual void open_url(const std::string& url) = 0;
    // Starts `file` with a Windows-style parameter text and does not wait for it. A file that cannot be
    // started makes the system show its own message, and the outcome is NotStarted.
    virtual StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters) = 0;
    // The message the user sees for a program that cannot be started, kStartFailureText naming `program`
    // and `reason`, in a box captioned with the product's name.
    virtual void show_start_failure(const std::string& program, const std::string& reason) = 0;
};

// The text of show_start_failure: the program, then the reason (an fmt template).
inline constexpr const char* kStartFailureText = "Cannot start \"{}\": {}";

// Must be called on the main thread. Never fails: a missing display shows as an error of `create_window`.
std::unique_ptr<WindowShell> create_window_shell();

}  // namespace halvern::platform
