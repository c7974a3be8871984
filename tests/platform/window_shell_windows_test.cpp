// The Win32 window shell and progress window on a display (under Wine in the build, on Xvfb). The web
// view itself needs a real WebView2 runtime; here only its absence is met.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <thread>

#include "src/platform/progress_window.hpp"
#include "src/platform/webview_runtime.hpp"
#include "src/platform/window_shell.hpp"
#include "src/platform/windows/top_level_window_windows.hpp"
#include "tests/platform/shell_timer_check.hpp"

namespace halvern::platform {
namespace {

using Layout = ProgressWindowLayout;

// Builds options with the given size and all three trailing flags false; the first test then sets
// decorations explicitly for each round.
WindowOptions frameless(std::int32_t width, std::int32_t height) {
    return {"Shell test", width, height, false, false, false};
}

// The reference dynamic_cast throws std::bad_cast if the shell returned a window of another type,
// so a test fails loudly instead of reading a wrong handle.
HWND handle_of(Window& window) { return dynamic_cast<windows::TopLevelWindow&>(window).handle(); }

TEST(Win32WindowShell, TheWindowIsCreatedHiddenWithItsClientSizeScaled) {
    const auto shell = create_window_shell();
    // Both styles must give the same client area, so a frame or caption is added outside the
    // requested size, never taken from it.
    for (const bool decorations : {false, true}) {
        auto options = frameless(400, 300);
        options.decorations = decorations;
        auto window = shell->create_window(options);
        ASSERT_TRUE(window) << window.error().full();
        const HWND handle = handle_of(**window);
        EXPECT_FALSE(IsWindowVisible(handle));
        RECT client{};
        GetClientRect(handle, &client);
        const double scale = (*window)->scale_factor();
        // The client size is the logical size times scale_factor, truncated by the cast: at 1.25
        // the 400 by 300 request gives 500 by 375.
        EXPECT_EQ(client.right, static_cast<LONG>(400 * scale)) << decorations;
        EXPECT_EQ(client.bottom, static_cast<LONG>(300 * scale)) << decorations;
        // WS_CAPTION is two style bits, so the whole mask must be present; a single bit such as
        // WS_BORDER alone would not count as a caption.
        const bool captioned = (GetWindowLongW(handle, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
        EXPECT_EQ(captioned, decorations);
        const auto monitor = (*window)->monitor_rectangle();
        EXPECT_GT(monitor.width, 0);
        EXPECT_GT(monitor.height, 0);
    }
}

TEST(Win32WindowShell, MovesClipsShowsAndMinimizes) {
    const auto shell = create_window_shell();
    auto window = shell->create_window(frameless(200, 100));
    ASSERT_TRUE(window);
    const HWND handle = handle_of(**window);

    (*window)->move_to(40, 30);
    // move_to places the outer rectangle, frame included, at the given point.
    const auto outer = (*window)->outer_rectangle();
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 30);

    // The size is one pixel beyond the outer rectangle with a corner radius of 32; a rounded shape
    // reads back as COMPLEXREGION, not a plain rectangle.
    ASSERT_TRUE((*window)->set_rounded_region(outer.width + 1, outer.height + 1, 32));
    // GetWindowRgn copies into an existing region, so an empty one is made first and deleted
    // after.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(handle, region), COMPLEXREGION);
    DeleteObject(region);

    (*window)->show();
    EXPECT_TRUE(IsWindowVisible(handle));
    (*window)->minimize();
    EXPECT_TRUE(IsIconic(handle));
}

TEST(Win32WindowShell, AWakeFromAnotherThreadReachesTheLoopAndExitEndsIt) {
    const auto shell = create_window_shell();
    // The proxy is captured by value into the thread, so the waker holds its own handle to it.
    auto proxy = shell->proxy();
    std::vector<std::string> seen;
    std::thread waker([proxy] { proxy->wake(); });
    // run returns only after a handler sets Exit. The expected order shows that LoopDestroyed is
    // still delivered once, after the Woken event that asked to exit.
    shell->run([&](const ShellEvent& event, ControlFlow& flow) {
        if (std::holds_alternative<shell_event::Woken>(event)) {
            seen.push_back("woken");
            flow = ControlFlow::Exit;
        }
        if (std::holds_alternative<shell_event::LoopDestroyed>(event)) seen.push_back("destroyed");
    });
    waker.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"woken", "destroyed"}));
}

TEST(Win32WindowShell, ClosingTheWindowIsOnlyARequest) {
    const auto shell = create_window_shell();
    auto window = shell->create_window(frameless(200, 100));
    ASSERT_TRUE(window);
    const HWND handle = handle_of(**window);
    // The close message is queued before the loop starts, so the loop's first pass meets it.
    PostMessageW(handle, WM_CLOSE, 0, 0);
    int close_requests = 0;
    shell->run([&](const ShellEvent& event, ControlFlow& flow) {
        if (std::holds_alternative<shell_event::CloseRequested>(event)) {
            ++close_requests;
            flow = ControlFlow::Exit;
        }
    });
    EXPECT_EQ(close_requests, 1);
    // The handle is still valid after the loop, so the shell only reported the close and did not
    // destroy the window.
    EXPECT_TRUE(IsWindow(handle));
}

TEST(Win32WindowShell, WithoutTheLoaderBesideTheExecutableThereIsNoWebView) {
    // No WebView2 loader lies beside the test executable, so the runtime is reported missing. The
    // URL points at port 1 and is never fetched, because creation fails first.
    EXPECT_FALSE(webview_runtime_available());
    const auto shell = create_window_shell();
    auto window = shell->create_window(frameless(200, 100));
    ASSERT_TRUE(window);
    auto web_view = shell->create_web_view(
        **window, {{}, false, "http://127.0.0.1:1/", "", nullptr, nullptr, nullptr, nullptr});
    ASSERT_FALSE(web_view);
    EXPECT_EQ(web_view.error().message(), "Cannot load WebView2Loader.dll");
}

TEST(Win32WindowShell, ATimerRunsOnceFromTheLoopAndADroppedOneNever) {
    const auto shell = create_window_shell();
    testing::expect_timer_runs_once_and_dropped_one_never(*shell);
}

TEST(Win32ProgressWindow, HasItsClassStyleAndControlsAndCanBeMadeTwice) {
    // The second round shows that a window with the same class and title can be made again after
    // the first one is destroyed.
    for (int round = 0; round < 2; ++round) {
        auto window = create_progress_window("Progress test", "first");
        ASSERT_TRUE(window) << round;
        const HWND handle = FindWindowW(L"HalvernWin7Progress", L"Progress test");
        ASSERT_NE(handle, nullptr) << round;
        // A title bar only (the system adds WS_CLIPSIBLINGS to every top-level window).
        const auto style = static_cast<DWORD>(GetWindowLongW(handle, GWL_STYLE));
        EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
        EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
        RECT outer{};
        GetWindowRect(handle, &outer);
        // GetWindowRect measures the outer window, so the layout constants are outer sizes that
        // include the title bar.
        EXPECT_EQ(outer.right - outer.left, Layout::kWidth);
        EXPECT_EQ(outer.bottom - outer.top, Layout::kHeight);
        // Only the horizontal centring is checked, against the primary screen width.
        EXPECT_EQ(outer.left, Layout::left_on(GetSystemMetrics(SM_CXSCREEN)));

        const HWND label = FindWindowExW(handle, nullptr, L"STATIC", nullptr);
        const HWND bar = FindWindowExW(handle, nullptr, PROGRESS_CLASSW, nullptr);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(bar, nullptr);
        window->show("second", 1500);
        wchar_t text[32]{};
        GetWindowTextW(label, text, 32);
        EXPECT_STREQ(text, L"second");
        // The position reads back as kBarRange, the top of the range. PBM_GETRANGE with FALSE
        // returns the range's upper limit.
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), static_cast<LRESULT>(Layout::kBarRange));
        EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), static_cast<LRESULT>(Layout::kBarRange));

        // Destroying the owner must destroy the native window too, so the handle is no longer a
        // window.
        window.reset();
        EXPECT_FALSE(IsWindow(handle));
    }
}

}  // namespace
}  // namespace halvern::platform
