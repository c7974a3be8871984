// Stand-in until the Win32 window and web view are built: every window fails to open, and the desktop
// services work.

#include "src/platform/window_shell.hpp"
#include "src/platform/windows/shell_services_windows.hpp"

namespace halvern::platform {
namespace {

// wake has nothing to rouse, because run returns at once and no loop waits.
class IdleProxy : public EventLoopProxy {
public:
    void wake() override {}
};

class WindowlessShell : public WindowShell {
public:
    // Each call returns a new proxy.
    std::shared_ptr<EventLoopProxy> proxy() override { return std::make_shared<IdleProxy>(); }
    // Every window and web view request fails with an error that names what is absent.
    common::Result<std::unique_ptr<Window>> create_window(const WindowOptions&) override {
        return common::fail("this build has no window");
    }
    common::Result<std::unique_ptr<WebView>> create_web_view(Window&, const WebViewOptions&) override {
        return common::fail("this build has no web view");
    }
    // Returns at once without calling the handler.
    void run(const ShellEventHandler&) override {}
    // The desktop services forward to the Win32 functions, which need no window.
    std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                     const std::vector<FileFilter>& filters) override {
        return windows::choose_file(title, filters);
    }
    void open_url(const std::string& url) override { windows::open_url(url); }
    StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters) override {
        return windows::start_program(file, parameters);
    }
};

}  // namespace

// Each call gives a new, independent shell.
std::unique_ptr<WindowShell> create_window_shell() { return std::make_unique<WindowlessShell>(); }

}  // namespace halvern::platform
