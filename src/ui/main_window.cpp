/*
 * Builds the launcher's window and the web view inside it, and works out the window's geometry.
 * create_main_window first creates the window, centres it, clips it when frameless and shows it.
 * It then creates the web view with the initialization script and callbacks. Page messages pass
 * through a PageBridge and are posted as PageMessage. Navigations off the operator's origin are
 * cancelled and posted as OpenInBrowser. Load results go to a shared PageWatch, which starts its
 * load timer only once the web view exists.
 */
#include "src/ui/main_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <spdlog/spdlog.h>

#include "src/platform/platform.hpp"
#include "src/ui/initialization_script.hpp"
#include "src/ui/page_bridge.hpp"
#include "src/ui/window_messages.hpp"

namespace halvern::ui {

namespace {

// In logical pixels; corner_radius scales it to physical ones.
constexpr double kCornerRadius = 16.0;

std::int32_t centred_offset(std::int32_t monitor_extent, std::int32_t window_extent) {
    // For example, a 1920-pixel monitor and a 1000-pixel window give 460. A window wider than the
    // monitor gives 0 rather than a negative offset. Odd differences are truncated: 1920 and 1001
    // give 459.
    return std::max<std::int32_t>(0, (monitor_extent - window_extent) / 2);
}

// Messages of the operator's page become PageMessage events; those of frames and of other origins' pages
// are dropped.
std::function<void(platform::PageMessage)> hear_operator_page(PageBridge bridge,
                                                              std::shared_ptr<events::UiEventSink> events) {
    return [bridge = std::move(bridge), events = std::move(events)](platform::PageMessage message) {
        // The PageBridge check requires both the top-level frame and the operator's origin;
        // anything else is logged at debug level with the address shortened by address_for_log.
        if (!bridge.accepts(message)) {
            spdlog::debug("Ignored a page message from {} ({})",
                          patcher::transport::address_for_log(message.source),
                          message.from_top_frame ? "top-level document" : "frame");
            return;
        }
        events->post(events::ui_event::PageMessage{std::move(message.text)});
    };
}

// The window stays on the operator's origin: other addresses go to the default browser.
std::function<platform::NavigationDecision(const platform::NavigationRequest&)> keep_window_on_operator_page(
    PageBridge bridge, std::shared_ptr<events::UiEventSink> events) {
    return
        [bridge = std::move(bridge), events = std::move(events)](const platform::NavigationRequest& request) {
            if (bridge.belongs_to_operator(request.url)) return platform::NavigationDecision::Allow;
            spdlog::debug("Kept the window from {}: another site",
                          patcher::transport::address_for_log(request.url));
            // The address is posted instead of opened here, so the opening happens on the main
            // thread through EventHandler::open_url and its web-scheme check.
            events->post(events::ui_event::OpenInBrowser{request.url});
            return platform::NavigationDecision::Cancel;
        };
}

}  // namespace

Position centred_position(const platform::Rectangle& monitor, const platform::Rectangle& window) {
    // The monitor's own left and top are added, so a monitor that does not start at the desktop
    // origin still centres correctly.
    return {monitor.left + centred_offset(monitor.width, window.width),
            monitor.top + centred_offset(monitor.height, window.height)};
}

std::int32_t corner_radius(double scale_factor) {
    // For example, a scale factor of 1.5 gives 24 and 1.25 gives 20.
    const double radius = std::round(scale_factor * kCornerRadius);
    // A NaN scale gives no rounding. Clamping keeps infinite or huge values inside std::int32_t
    // before the cast, which would otherwise be undefined behaviour.
    if (std::isnan(radius)) return 0;
    return static_cast<std::int32_t>(std::clamp<double>(radius, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

void apply_rounded_region(platform::Window& window) {
    const auto outer = window.outer_rectangle();
    // The region takes the corner ellipse's diameter, twice the radius. It is computed in 64 bits
    // so that doubling the largest radius cannot overflow, then capped at the std::int32_t
    // maximum.
    const std::int64_t ellipse = 2 * static_cast<std::int64_t>(corner_radius(window.scale_factor()));
    window.set_rounded_region(
        outer.width + 1, outer.height + 1,
        static_cast<std::int32_t>(std::min<std::int64_t>(ellipse, std::numeric_limits<std::int32_t>::max())));
}

common::Result<MainWindow> create_main_window(const config::PatcherConfiguration& configuration,
                                              platform::WindowShell& shell,
                                              std::shared_ptr<events::UiEventSink> events,
                                              std::chrono::milliseconds page_time_limit) {
    const auto& settings = configuration.window;
    // One bridge built from the index address is copied into both the message and navigation
    // callbacks, so they judge origins identically.
    const PageBridge bridge(configuration.web.index_url);
    auto window = TRY(common::with_context(
        shell.create_window({settings.title, settings.width, settings.height, settings.resizable,
                             settings.decorations, settings.transparent}),
        window_messages::kWindowNotCreated));

    const auto position = centred_position(window->monitor_rectangle(), window->outer_rectangle());
    window->move_to(position.left, position.top);
    // Clipping happens before show, so a frameless window is never drawn with square corners.
    if (!settings.decorations) apply_rounded_region(*window);
    window->show();

    // Shared by the load callbacks and the returned MainWindow, so it lives as long as either
    // holds it.
    auto page_watch =
        std::make_shared<PageWatch>(shell, configuration.web.index_url, settings.title, page_time_limit);
    platform::WebViewOptions web_view_options{
        platform::web_view_data_folder(),
        settings.transparent,
        configuration.web.index_url,
        std::string(kInitializationScript),
        hear_operator_page(bridge, events),
        keep_window_on_operator_page(bridge, events),
        [page_watch] { page_watch->load_finished(); },
        [page_watch](const platform::PageLoadFailure& failure) { page_watch->load_failed(failure); }};
    auto web_view = shell.create_web_view(*window, web_view_options);
    if (!web_view) {
        return common::fail(std::move(web_view.error()).context(window_messages::kWebViewNotCreated));
    }
    // Until watch runs, PageWatch has no web view, so load failures reported during creation show
    // nothing. The time limit starts counting only here.
    page_watch->watch(**web_view);
    return MainWindow{std::move(window), std::move(*web_view), settings.decorations, std::move(page_watch)};
}

}  // namespace halvern::ui
