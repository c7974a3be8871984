// The GTK progress window and the main thread's wait with it. Needs a display: run under xvfb-run.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "src/platform/progress_window.hpp"
#include "src/progress/wait_with_progress.hpp"

namespace halvern::progress {
namespace {

using Layout = platform::ProgressWindowLayout;

class ProgressWindowOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // Skipped rather than failed when DISPLAY is unset or empty, or when GTK cannot open it,
        // so a headless run still passes.
        if (display == nullptr || *display == '\0' || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no display (the suite runs this test under xvfb-run)";
        }
    }
};

// The launcher's top-level window with this title, if it exists.
GtkWindow* window_titled(const std::string& title) {
    // The list is newly allocated but its widgets are not referenced, so only the list is freed.
    // If several windows share the title, the last one wins.
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        const char* window_title = gtk_window_get_title(window);
        if (window_title != nullptr && title == window_title) found = window;
    }
    g_list_free(windows);
    return found;
}

// A fraction of -1 marks a missing bar. The defaulted == compares doubles exactly, so expected
// fractions such as 0.5 and 0.25 must come out exactly.
struct Shown {
    std::string text;
    double fraction = -1;
    bool operator==(const Shown&) const = default;
};

template <typename Widget>
Widget* child_of_type(GtkWindow* window, GType type) {
    // Only the window's direct child container is searched, one level deep; the last child of the
    // wanted type wins.
    GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
    Widget* found = nullptr;
    for (GList* item = children; item != nullptr; item = item->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type)) found = static_cast<Widget*>(item->data);
    }
    g_list_free(children);
    return found;
}

Shown shown_in(GtkWindow* window) {
    auto* label = child_of_type<GtkLabel>(window, GTK_TYPE_LABEL);
    auto* bar = child_of_type<GtkProgressBar>(window, GTK_TYPE_PROGRESS_BAR);
    // A missing label reads as empty text, so the comparison fails instead of dereferencing null.
    return {label != nullptr ? gtk_label_get_text(label) : "",
            bar != nullptr ? gtk_progress_bar_get_fraction(bar) : -1};
}

TEST_F(ProgressWindowOnDisplay, IsCreatedTwiceWithItsFixedLookAndNoCloseButton) {
    for (const char* title : {"Download", "Install"}) {
        {
            auto window = platform::create_progress_window(title, "first text");
            ASSERT_TRUE(window);
            GtkWindow* shown = window_titled(title);
            ASSERT_NE(shown, nullptr);
            EXPECT_FALSE(gtk_window_get_deletable(shown));
            EXPECT_FALSE(gtk_window_get_resizable(shown));
            int width = 0;
            int height = 0;
            gtk_window_get_size(shown, &width, &height);
            EXPECT_EQ(width, Layout::kWidth);
            EXPECT_EQ(height, Layout::kHeight);
            EXPECT_EQ(shown_in(shown), (Shown{"first text", 0.0}));

            // A close request from the user is refused.
            gtk_window_close(shown);
            platform::process_window_events();
            EXPECT_EQ(window_titled(title), shown);

            // 500 shows as 0.5 under the layout's bar scale.
            window->show("half way", 500);
            EXPECT_EQ(shown_in(shown), (Shown{"half way", 0.5}));
        }
        // Leaving the inner block destroys the progress window's owner, and the GTK window must go
        // with it.
        EXPECT_EQ(window_titled(title), nullptr) << "destroyed with its owner";
    }
}

TEST(ProgressWindowLayout, IsCentredWithTruncatedHalves) {
    // Positions halve the leftover space and truncate; on a 481-pixel screen the half pixel left
    // over becomes 0.
    EXPECT_EQ(Layout::left_on(1280), 400);
    EXPECT_EQ(Layout::top_on(1024), 437);
    EXPECT_EQ(Layout::left_on(481), 0);
}

// Looks at the window from inside the wait's own event handling, on the main thread.
struct Observer {
    std::string title;
    Shown wanted;
    // Atomic because the worker thread polls it, while window_existed is only touched on the main
    // thread.
    std::atomic<bool> seen{false};
    bool window_existed = false;

    // Runs as a GLib timeout on the main thread while the wait handles events. It removes itself
    // by returning G_SOURCE_REMOVE once the wanted state has been shown.
    static gboolean look(gpointer self) {
        auto& observer = *static_cast<Observer*>(self);
        if (GtkWindow* window = window_titled(observer.title)) {
            observer.window_existed = true;
            if (shown_in(window) == observer.wanted) observer.seen = true;
        }
        return observer.seen ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
};

TEST_F(ProgressWindowOnDisplay, TheWaitShowsTheStateAndEndsWithTheWorker) {
    ProgressState state("preparing");
    Observer observer{"Waiting", {"downloading", 0.25}};
    const guint source = g_timeout_add(10, &Observer::look, &observer);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        state.update(250, "downloading");
        // Ends once the main thread has shown the update (or after a generous while, failing below).
        for (int i = 0; i < 1000 && !observer.seen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        finished = true;
    });

    // Handles window events on the main thread, which lets the timeout fire, until the completion
    // check returns true.
    wait_with_progress("Waiting", "preparing", state, [&] { return finished.load(); });
    worker.join();
    // The observer lives on this stack frame, so a source still pending must be removed here. A
    // source that already removed itself must not be removed twice.
    if (!observer.seen) g_source_remove(source);

    EXPECT_TRUE(observer.window_existed);
    EXPECT_TRUE(observer.seen);
    EXPECT_EQ(window_titled("Waiting"), nullptr);
}

TEST_F(ProgressWindowOnDisplay, AWorkerThatEndedBeforeTheWindowExistedIsCollected) {
    ProgressState state("preparing");
    std::thread worker([] {});
    worker.join();
    // The completion check is true from the start, and the wait must still return and leave no
    // window behind.
    wait_with_progress("Quick", "preparing", state, [] { return true; });
    EXPECT_EQ(window_titled("Quick"), nullptr);
}

}  // namespace
}  // namespace halvern::progress
