/*
 * Checks the queue between posting threads and the UI loop. Each thread's order is kept, and after
 * close() new posts are dropped while earlier ones are still handed out.
 */
#include "src/events/ui_event_sink.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace halvern::events {
namespace {

TEST(UiEventQueueTest, DeliversEachThreadsEventsInPostingOrder) {
    UiEventQueue queue;
    std::thread poster([&] {
        for (std::uint32_t i = 0; i < 100; ++i) queue.post_status(patching_status::Installing{i, 100});
    });
    // The poster thread may lag behind, so next() has to wait for each event.
    for (std::uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(queue.next(), UiEvent(ui_event::Status{patching_status::Installing{i, 100}}));
    }
    poster.join();
}

TEST(UiEventQueueTest, DropsPostsAfterTheLoopIsGone) {
    UiEventQueue queue;
    queue.post(ui_event::PatchingInProgress{true});
    queue.close();
    queue.post(ui_event::PatchingInProgress{false});
    EXPECT_EQ(queue.next(), UiEvent(ui_event::PatchingInProgress{true}));
    EXPECT_EQ(queue.next(), std::nullopt);
}

}  // namespace
}  // namespace halvern::events
