/*
 * Tests two things: the Reactor's wake-up from other threads, and first_of, which polls several
 * sides and yields a variant whose index tells which ready side won. A pending side is never
 * chosen, and an optional third argument fixes the polling order.
 */
#include "src/patcher/transport/reactor.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "src/patcher/commands/cancellation.hpp"
#include "src/patcher/core/first_of.hpp"

namespace halvern::patcher::transport {
namespace {

TEST(ReactorTest, ACommandSentFromAnotherThreadEndsAnIdleWait) {
    Reactor reactor;
    auto [sender, receiver] = make_command_channel();
    // The waker is installed before the sender thread starts, so the send can end the reactor's
    // wait.
    receiver.set_waker(reactor.waker());
    std::thread main_thread([sender = sender] { sender.send(patcher_command::Quit{}); });
    ReceivedCommand received = reactor.run_until([&] { return poll_receive(receiver); });
    main_thread.join();
    EXPECT_EQ(received, ReceivedCommand(patcher_command::Quit{}));
}

TEST(ReactorTest, AWakerOutlivingTheReactorIsHarmless) {
    std::function<void()> wake;
    {
        Reactor reactor;
        wake = reactor.waker();
    }
    // Calling the waker after its reactor is gone must do nothing harmful.
    wake();
}

std::optional<int> ready(int value) { return value; }

TEST(FirstOfTest, ThePollOrderDecidesBetweenTwoReadySides) {
    // The third argument picks the order: true polls the first side first, false the second.
    auto first_wins = first_of([] { return ready(1); }, [] { return ready(2); }, [] { return true; });
    auto second_wins = first_of([] { return ready(1); }, [] { return ready(2); }, [] { return false; });
    EXPECT_EQ(first_wins()->index(), 0u);
    EXPECT_EQ(second_wins()->index(), 1u);
}

TEST(FirstOfTest, TheRandomOrderFavoursNeitherSide) {
    auto race = first_of([] { return ready(1); }, [] { return ready(2); });
    int first_wins = 0;
    // With both sides ready, a random order lets each side win some of the 200 polls.
    for (int poll = 0; poll < 200; ++poll) first_wins += race()->index() == 0 ? 1 : 0;
    EXPECT_GT(first_wins, 0);
    EXPECT_LT(first_wins, 200);
}

TEST(FirstOfTest, APendingSideNeverWins) {
    auto race = first_of([] { return std::optional<int>(); }, [] { return ready(2); });
    // The pending first side yields nothing, so every poll picks index 1.
    for (int poll = 0; poll < 20; ++poll) EXPECT_EQ(race()->index(), 1u);
}

}  // namespace
}  // namespace halvern::patcher::transport
