#include "src/ui/main_window.hpp"

#include <gtest/gtest.h>

#include "src/platform/platform.hpp"
#include "src/ui/initialization_script.hpp"
#include "src/ui/window_messages.hpp"
#include "tests/ui/fake_window_shell.hpp"

namespace halvern::ui {
namespace {

using testing::Calls;
using testing::FakeWindowShell;

config::PatcherConfiguration configuration(bool decorations) {
    config::PatcherConfiguration result;
    result.window = {"Title", 800, 600, false, decorations, true};
    result.web.index_url = "http://127.0.0.1:1/index.html";
    return result;
}

TEST(MainWindow, CentresOnTheMonitorWithTruncatedHalvesAndNeverBeforeItsEdge) {
    struct Case {
        platform::Rectangle monitor;
        platform::Rectangle window;
        Position position;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {5, 5, 800, 600}, {560, 240}},
        {{0, 0, 1921, 1081}, {0, 0, 800, 600}, {560, 240}},
        {{1920, -200, 1280, 1024}, {0, 0, 801, 601}, {1920 + 239, -200 + 211}},
        {{0, 0, 1024, 768}, {0, 0, 1600, 1200}, {0, 0}},
        {{-1280, 0, 1280, 1024}, {0, 0, 1280, 2000}, {-1280, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(centred_position(c.monitor, c.window), c.position);
}

TEST(MainWindow, CornerRadiusFollowsTheScaleFactor) {
    EXPECT_EQ(corner_radius(1.0), 16);
    EXPECT_EQ(corner_radius(1.25), 20);
    EXPECT_EQ(corner_radius(1.5), 24);
    EXPECT_EQ(corner_radius(2.0), 32);
    EXPECT_EQ(corner_radius(1e12), std::numeric_limits<std::int32_t>::max());
}

TEST(MainWindow, RoundedRegionCoversTheOuterRectangleAndOnePixelMore) {
    Calls calls;
    testing::FakeWindow window(calls, {10, 10, 960, 600}, {0, 0, 1920, 1080}, 1.5);
    apply_rounded_region(window);
    EXPECT_EQ(calls, Calls{"rounded_region 961 601 48"});
}

TEST(MainWindow, StepsRunInOrderHiddenCentredClippedShownThenTheWebView) {
    FakeWindowShell shell;
    shell.scale = 1.25;
    auto window = create_main_window(configuration(false), shell, std::make_shared<events::UiEventQueue>());
    ASSERT_TRUE(window) << window.error().full();
    EXPECT_EQ(shell.calls,
              (Calls{"create_window Title 800x600 resizable=false decorations=false transparent=true",
                     "move_to 560 240", "rounded_region 801 601 40", "show",
                     "create_web_view http://127.0.0.1:1/index.html transparent=true"}));
    EXPECT_FALSE(window->decorations);
    EXPECT_EQ(shell.web_view_options.initialization_script, kInitializationScript);
    EXPECT_EQ(shell.web_view_options.data_folder, platform::web_view_data_folder());
}

TEST(MainWindow, FramedWindowsAreNeverClipped) {
    FakeWindowShell shell;
    auto window = create_main_window(configuration(true), shell, std::make_shared<events::UiEventQueue>());
    ASSERT_TRUE(window);
    for (const auto& call : shell.calls) EXPECT_EQ(call.find("rounded_region"), std::string::npos) << call;
}

TEST(MainWindow, OnlyTheOperatorsTopLevelDocumentIsHeardAndItsTextPostedUnchanged) {
    FakeWindowShell shell;
    auto events = std::make_shared<events::UiEventQueue>();
    ASSERT_TRUE(create_main_window(configuration(false), shell, events));
    const auto& hear = shell.web_view_options.on_message;
    hear({"reset_cache", "http://127.0.0.1:1/index.html", false});
    hear({"reset_cache", "http://127.0.0.1:2/index.html", true});
    hear({" Play {\"x\":1}", "http://127.0.0.1:1/other/page.html?q#f", true});
    EXPECT_EQ(events->try_next(), events::UiEvent(events::ui_event::PageMessage{" Play {\"x\":1}"}));
    EXPECT_EQ(events->try_next(), std::nullopt);
}

TEST(MainWindow, TheWindowStaysOnTheOperatorsSiteAndOtherAddressesGoToTheBrowser) {
    FakeWindowShell shell;
    auto events = std::make_shared<events::UiEventQueue>();
    ASSERT_TRUE(create_main_window(configuration(false), shell, events));
    const auto& navigate = shell.web_view_options.on_navigation;
    using platform::NavigationDecision;
    EXPECT_EQ(navigate({"http://127.0.0.1:1/index.html", false}), NavigationDecision::Allow);
    EXPECT_EQ(navigate({"http://127.0.0.1:1/news.html", true}), NavigationDecision::Allow);
    EXPECT_EQ(events->try_next(), std::nullopt);
    EXPECT_EQ(navigate({"https://127.0.0.1:1/index.html", false}), NavigationDecision::Cancel);
    EXPECT_EQ(navigate({"http://other.example/", true}), NavigationDecision::Cancel);
    EXPECT_EQ(navigate({"about:blank", false}), NavigationDecision::Cancel);
    EXPECT_EQ(events->try_next(),
              events::UiEvent(events::ui_event::OpenInBrowser{"https://127.0.0.1:1/index.html"}));
    EXPECT_EQ(events->try_next(), events::UiEvent(events::ui_event::OpenInBrowser{"http://other.example/"}));
    EXPECT_EQ(events->try_next(), events::UiEvent(events::ui_event::OpenInBrowser{"about:blank"}));
}

TEST(MainWindow, FailuresCarryTheirContextAndTheToolkitsError) {
    FakeWindowShell no_display;
    no_display.window_error = "Cannot open display: ";
    const auto window =
        create_main_window(configuration(false), no_display, std::make_shared<events::UiEventQueue>());
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().full(),
              std::string(window_messages::kWindowNotCreated) + ": Cannot open display: ");

    FakeWindowShell no_web_view;
    no_web_view.web_view_error = "no engine";
    const auto web_view =
        create_main_window(configuration(false), no_web_view, std::make_shared<events::UiEventQueue>());
    ASSERT_FALSE(web_view);
    EXPECT_EQ(web_view.error().full(), std::string(window_messages::kWebViewNotCreated) + ": no engine");
}

TEST(MainWindow, InitializationScriptIsTheFixedText) {
    EXPECT_EQ(kInitializationScript.size(), 1318u);
    EXPECT_TRUE(kInitializationScript.starts_with("\n(function(){\n  function send(msg){"));
    EXPECT_TRUE(kInitializationScript.ends_with("\n  });\n})();\n"));
    for (char c : kInitializationScript) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(kInitializationScript.find('\r'), std::string_view::npos);
    EXPECT_EQ(kInitializationScript.find('\t'), std::string_view::npos);
}

}  // namespace
}  // namespace halvern::ui
