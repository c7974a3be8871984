#include "src/ui/main_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/platform/platform.hpp"
#include "src/ui/initialization_script.hpp"

namespace halvern::ui {

namespace {

constexpr double kCornerRadius = 16.0;

std::int32_t centred_offset(std::int32_t monitor_extent, std::int32_t window_extent) {
    return std::max<std::int32_t>(0, (monitor_extent - window_extent) / 2);
}

}  // namespace

Position centred_position(const platform::Rectangle& monitor, const platform::Rectangle& window) {
    return {monitor.left + centred_offset(monitor.width, window.width),
            monitor.top + centred_offset(monitor.height, window.height)};
}

std::int32_t corner_radius(double scale_factor) {
    const double radius = std::round(scale_factor * kCornerRadius);
    if (std::isnan(radius)) return 0;
    return static_cast<std::int32_t>(std::clamp<double>(radius, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

void apply_rounded_region(platform::Window& window) {
    const auto outer = window.outer_rectangle();
    const std::int64_t ellipse = 2 * static_cast<std::int64_t>(corner_radius(window.scale_factor()));
    window.set_rounded_region(
        outer.width + 1, outer.height + 1,
        static_cast<std::int32_t>(std::min<std::int64_t>(ellipse, std::numeric_limits<std::int32_t>::max())));
}

common::Result<MainWindow> create_main_window(const config::PatcherConfiguration& configuration,
                                              platform::WindowShell& shell,
                                              std::shared_ptr<UiEventSink> events) {
    const auto& settings = configuration.window;
    auto window = TRY(common::with_context(
        shell.create_window({settings.title, settings.width, settings.height, settings.resizable,
                             settings.decorations, settings.transparent}),
        "Failed to create the main window"));

    const auto position = centred_position(window->monitor_rectangle(), window->outer_rectangle());
    window->move_to(position.left, position.top);
    if (!settings.decorations) apply_rounded_region(*window);
    window->show();

    platform::WebViewOptions web_view_options{platform::web_view_data_folder(), settings.transparent,
                                              configuration.web.index_url, std::string(kInitializationScript),
                                              [events = std::move(events)](std::string text) {
                                                  events->post(ui_event::PageMessage{std::move(text)});
                                              }};
    auto web_view = shell.create_web_view(*window, web_view_options);
    if (!web_view) {
        return common::fail(
            std::move(web_view.error())
                .context("Failed to create the web view (is the WebView2 runtime installed?)"));
    }
    return MainWindow{std::move(window), std::move(*web_view), settings.decorations};
}

}  // namespace halvern::ui
