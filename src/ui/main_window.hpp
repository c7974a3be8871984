#pragma once

// The launcher's window: centred on its monitor, clipped to rounded corners when frameless, wholly filled
// by the web view that shows the operator's page.

#include <cstdint>
#include <memory>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/events/ui_event_sink.hpp"
#include "src/platform/window_shell.hpp"
#include "src/ui/page_watch.hpp"

namespace halvern::ui {

struct MainWindow {
    std::unique_ptr<platform::Window> window;
    // Declared after the window so that it goes first.
    std::unique_ptr<platform::WebView> web_view;
    // When false the window is frameless and clipped by `apply_rounded_region`.
    bool decorations = false;
    // Puts the built-in page in place of the operator's when that cannot be shown; shared with the web
    // view's callbacks, so it lasts as long as the web view.
    std::shared_ptr<PageWatch> page_watch;
};

struct Position {
    std::int32_t left = 0;
    std::int32_t top = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// Where the window's outer rectangle goes to be centred on the monitor; never left of or above it.
Position centred_position(const platform::Rectangle& monitor, const platform::Rectangle& window);

// The corner radius in physical pixels: 16 logical pixels, rounded to the nearest pixel.
std::int32_t corner_radius(double scale_factor);

// Clips the window to its outer rectangle with rounded corners; a region that cannot be made changes nothing.
void apply_rounded_region(platform::Window& window);

// Builds the window hidden, centres it, clips it when frameless, shows it, then attaches the web view
// loading `web.index_url`. Each message of the operator's page (the top-level document, of the origin of
// `web.index_url`) is posted to `events` as a PageMessage; other senders are ignored. The window shows
// documents of that origin only: another address, for the window or a new one, is posted as OpenInBrowser.
// When the operator's page cannot be shown (a load failure, or no load finished within `page_time_limit`),
// the built-in page takes its place, heard as the operator's page. Errors: "Failed to create the main window"
// or "Failed to create the web view (is the WebView2 runtime installed?)", each with the toolkit's error as
// cause.
common::Result<MainWindow> create_main_window(const config::PatcherConfiguration& configuration,
                                              platform::WindowShell& shell,
                                              std::shared_ptr<events::UiEventSink> events,
                                              std::chrono::milliseconds page_time_limit = kPageLoadTimeLimit);

}  // namespace halvern::ui
