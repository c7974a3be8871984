/*
 * Tests the built-in fallback page and the watch a MainWindow keeps on its first page load, driven
 * through a FakeWindowShell that records calls and holds timers and web-view callbacks. Creating
 * the window loads the index and arms one timer. on_load_finished disarms it. A load failure or
 * the timer firing shows the built-in page, rendered with the window title and a kPageNotLoaded
 * reason, at an address derived from the index's origin. retry loads the index again and arms a
 * new timer. Messages from the built-in page count as the operator's own page.
 */
#include "src/ui/page_watch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/ui/builtin_page.hpp"
#include "src/ui/main_window.hpp"
#include "src/ui/status_script.hpp"
#include "src/ui/window_messages.hpp"
#include "tests/ui/fake_window_shell.hpp"

namespace halvern::ui {
namespace {

using namespace std::chrono_literals;
using testing::Calls;
using testing::FakeWindowShell;

// Its path, fragment and port show what builtin_page_address keeps and drops, compared with
// kBuiltinAddress.
constexpr const char* kIndex = "http://127.0.0.1:1/index.html#update";
constexpr const char* kBuiltinAddress = "http://127.0.0.1:1/.halvern-launcher-page";

// The search restarts one byte after each hit, so overlapping matches count: count("aaa", "aa") is
// 2.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

TEST(BuiltinPage, TitleAndReasonStayTextWhateverTheyHold) {
    const std::string title = "</script><script>window.ipc.postMessage('play')</script> & \"quoted\" \\ é";
    const std::string reason = "<b>bold</b>\nline two";
    const auto page = render_builtin_page(title, reason);
    // The page's one script element is never closed early, and no markup of the texts reaches the page.
    EXPECT_EQ(count(page, "</script>"), 1u);
    EXPECT_EQ(count(page, "<b>"), 0u);
    // The marker must not survive into the rendered page.
    EXPECT_EQ(count(page, "/*launcher-data*/"), 0u);
    EXPECT_NE(
        page.find(R"(\u003c/script\u003e\u003cscript\u003ewindow.ipc.postMessage('play')\u003c/script\u003e )"
                  R"(\u0026 \"quoted\" \\ é")"),
        std::string::npos);
    // The reason's newline appears as the two characters \n inside the literal, not as a raw line
    // break.
    EXPECT_NE(page.find(R"("\u003cb\u003ebold\u003c/b\u003e\nline two")"), std::string::npos);
}

// The page must define every function a status script may call and must post the keyword messages
// the launcher understands, or status updates and buttons would do nothing on it.
TEST(BuiltinPage, DefinesEveryStatusFunctionAndSendsTheLaunchersMessages) {
    const auto page = render_builtin_page("Title", "Reason");
    for (const char* function : {"patchingStatusReady", "patchingStatusError", "patchingStatusDownloading",
                                 "patchingStatusInstalling", "patchingStatusPatchApplied",
                                 "patchingStatusCurrentPatch", "notificationInProgress"}) {
        EXPECT_NE(page.find(fmt::format("window.{} = function", function)), std::string::npos) << function;
    }
    for (const char* message :
         {"'retry'", "'start_update'", "'cancel_update'", "'play'", "'setup'", "'exit'", "'minimize'"}) {
        EXPECT_NE(page.find(message), std::string::npos) << message;
    }
    EXPECT_NE(page.find("data-drag=\"window\""), std::string::npos);
}

// Only the scheme, host and port of the index are kept; the path, query and fragment are dropped.
// An index with no origin, such as "index.html", gives about:blank.
TEST(BuiltinPage, ItsAddressIsOfTheOperatorsOriginAndNeverTheIndexItself) {
    const std::pair<std::string, std::string> cases[] = {
        {kIndex, kBuiltinAddress},
        {"https://example.com/launcher/index.html?a=1", "https://example.com/.halvern-launcher-page"},
        {"http://example.com:8080/", "http://example.com:8080/.halvern-launcher-page"},
        {"index.html", "about:blank"},
    };
    for (const auto& [index, address] : cases) EXPECT_EQ(builtin_page_address(index), address) << index;
}

class PageWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The "<i>" in the title checks that the fallback page gets the configured title as it
        // stands. The 3 s limit passed below makes the timer delay and the timeout reason
        // predictable.
        configuration_.window = {"Title <i>", 800, 600, false, false, false};
        configuration_.web.index_url = kIndex;
        // The window registers its callbacks in shell_, and the tests then call those callbacks
        // directly to simulate the web view.
        auto window = create_main_window(configuration_, shell_, events_, 3s);
        ASSERT_TRUE(window) << window.error().full();
        window_.emplace(std::move(*window));
        // Clearing here means each test sees only the calls made after the window exists.
        shell_.calls.clear();
    }

    // The one page shown since the start, which must give `reason`.
    void expect_builtin_page(const std::string& reason) {
        // Exactly one shell call, and it shows the built-in address; no reload or second page may
        // come with it.
        EXPECT_EQ(shell_.calls, Calls{std::string("show_page ") + kBuiltinAddress});
        ASSERT_EQ(shell_.web_view->shown_pages.size(), 1u);
        EXPECT_EQ(shell_.web_view->shown_pages.front(),
                  render_builtin_page("Title <i>", fmt::format(window_messages::kPageNotLoaded, reason)));
        // Once the fallback is shown, no timer may remain that could show it a second time.
        EXPECT_TRUE(shell_.timers.waiting().empty());
    }

    config::PatcherConfiguration configuration_;
    FakeWindowShell shell_;
    std::shared_ptr<events::UiEventQueue> events_ = std::make_shared<events::UiEventQueue>();
    std::optional<MainWindow> window_;
};

// The watch starts with exactly one timer set to the limit given in SetUp.
TEST_F(PageWatchTest, AFinishedLoadEndsTheWaitAndShowsNothingElse) {
    ASSERT_EQ(shell_.timers.waiting().size(), 1u);
    EXPECT_EQ(shell_.timers.waiting().front()->delay, 3s);
    shell_.web_view_options.on_load_finished();
    EXPECT_TRUE(shell_.timers.waiting().empty());
    EXPECT_TRUE(shell_.calls.empty());
}

// A separate shell is used so the fixture's window does not interfere. Leaving out the limit
// argument must arm a 15 s timer.
TEST_F(PageWatchTest, TheDefaultTimeLimitIsFifteenSeconds) {
    FakeWindowShell shell;
    const auto window = create_main_window(configuration_, shell, events_);
    ASSERT_TRUE(window);
    ASSERT_EQ(shell.timers.waiting().size(), 1u);
    EXPECT_EQ(shell.timers.waiting().front()->delay, 15s);
}

// A failure with text and no status uses the text as the reason. A failure with a status and empty
// text gets a reason naming the status. A failure of another page than the index, here news.html,
// also shows the fallback.
TEST_F(PageWatchTest, EachFailureShowsTheBuiltinPageWithItsReason) {
    struct Case {
        platform::PageLoadFailure failure;
        std::string reason;
    };
    const Case cases[] = {
        {{kIndex, "Could not connect: Connection refused", std::nullopt},
         "Could not connect: Connection refused"},
        {{kIndex, "", 500}, "the server answered with HTTP status 500"},
        {{"http://127.0.0.1:1/news.html", "", 404}, "the server answered with HTTP status 404"},
    };
    for (const auto& c : cases) {
        // Rebuilds the window so each case starts from one fresh timer and a clean call list.
        SetUp();
        shell_.web_view_options.on_load_failed(c.failure);
        expect_builtin_page(c.reason);
    }
}

TEST_F(PageWatchTest, NoLoadFinishedWithinTheLimitShowsTheBuiltinPage) {
    shell_.timers.fire_the_waiting_one();
    // The reason names the 3 s limit set in SetUp.
    expect_builtin_page("no answer within 3 seconds");
}

// After a failure, retry must issue one load of the index and arm one new timer, which a finished
// load then disarms.
TEST_F(PageWatchTest, RetryLoadsTheIndexAgainAndWaitsAgain) {
    shell_.web_view_options.on_load_failed({kIndex, "refused", std::nullopt});
    shell_.calls.clear();
    window_->page_watch->retry();
    EXPECT_EQ(shell_.calls, Calls{std::string("load ") + kIndex});
    EXPECT_EQ(shell_.timers.waiting().size(), 1u);
    shell_.web_view_options.on_load_finished();
    EXPECT_TRUE(shell_.timers.waiting().empty());
}

// A message from the built-in address, sent with the true flag, still reaches the event queue as a
// PageMessage. A load failure reported for the built-in address itself makes no shell call at all.
TEST_F(PageWatchTest, TheBuiltinPageIsHeardAsTheOperatorsPageButNotShownAgainForItsOwnFailure) {
    shell_.web_view_options.on_load_failed({kIndex, "refused", std::nullopt});
    shell_.web_view_options.on_message({"exit", kBuiltinAddress, true});
    EXPECT_EQ(events_->try_next(), events::UiEvent(events::ui_event::PageMessage{"exit"}));
    shell_.calls.clear();
    shell_.web_view_options.on_load_failed({kBuiltinAddress, "odd", std::nullopt});
    EXPECT_TRUE(shell_.calls.empty());
}

}  // namespace
}  // namespace halvern::ui
