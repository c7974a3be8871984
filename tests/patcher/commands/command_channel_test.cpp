/*
 * Tests a command channel and the two cancellation checks built on it. Copies of a sender feed one
 * receiver, whose `try_receive` gives the next command, `ChannelEmpty`, or `ChannelClosed` once
 * every sender is gone and the queue is drained. A waker set on the receiver runs on each send and
 * on closing. `check_for_cancellation` takes one command per call, drops it unless it cancels, and
 * sets a `ResetCache` aside. A `CancellationWait` polls with no result until the first other
 * command, or the channel's closing, decides.
 */
#include "src/patcher/commands/cancellation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace halvern::patcher {
namespace {

using namespace patcher_command;

// `CancelUpdate` and `Quit` both end in this error, as the parameterised cases below show.
const common::Error kCanceled = common::Error::canceled("Patching was canceled");
const common::Error kChannelClosed("Channel was closed");
const common::Error kUnexpected("Unexpected command received");

TEST(CommandChannelTest, DeliversCommandsFromSeveralSendersInOrderPerSender) {
    auto [sender, receiver] = make_command_channel();
    // The thread sends through its own copy; joining it before the `Quit` is what fixes the order
    // 0..49 then `Quit`, since order is only kept per sender.
    std::thread other([copy = sender] {
        for (int i = 0; i < 50; ++i) copy.send(ApplyPatch{std::to_string(i)});
    });
    other.join();
    sender.send(Quit{});
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(receiver.try_receive(), TryReceiveResult(ApplyPatch{std::to_string(i)}));
    EXPECT_EQ(receiver.try_receive(), TryReceiveResult(Quit{}));
    EXPECT_EQ(receiver.try_receive(), TryReceiveResult(ChannelEmpty{}));
}

// Destroying the moved-out sender leaves `copy` alive, so the receiver sees empty, not closed;
// closing waits for the last copy to go.
TEST(CommandChannelTest, ClosesOnceEverySenderIsGoneAfterDrainingWhatWasSent) {
    auto [sender, receiver] = make_command_channel();
    std::optional<CommandSender> copy = sender;
    copy->send(StartUpdate{});
    { CommandSender gone = std::move(sender); }
    EXPECT_EQ(receiver.try_receive(), TryReceiveResult(StartUpdate{}));
    EXPECT_EQ(receiver.try_receive(), TryReceiveResult(ChannelEmpty{}));
    copy.reset();
    EXPECT_EQ(receiver.try_receive(), TryReceiveResult(ChannelClosed{}));
}

TEST(CommandChannelTest, SendFailsOnceTheReceiverIsGone) {
    auto channel = make_command_channel();
    CommandSender sender = channel.first;
    { CommandReceiver gone = std::move(channel.second); }
    EXPECT_FALSE(sender.send(StartUpdate{}));
}

// Expected wakes: two sends plus one when the only sender is dropped, so 3.
TEST(CommandChannelTest, WakesTheReceiverOnEverySendAndOnClosing) {
    auto [sender, receiver] = make_command_channel();
    int wakes = 0;
    receiver.set_waker([&wakes] { ++wakes; });
    sender.send(StartUpdate{});
    sender.send(CancelUpdate{});
    { CommandSender gone = std::move(sender); }
    EXPECT_EQ(wakes, 3);
}

// The flag is set only when the `Quit` is consumed by a check, not when it is sent.
TEST(CommandChannelTest, RemembersAConsumedQuit) {
    auto [sender, receiver] = make_command_channel();
    sender.send(Quit{});
    EXPECT_FALSE(receiver.quit_received());
    EXPECT_EQ(check_for_cancellation(receiver), common::fail(kCanceled));
    EXPECT_TRUE(receiver.quit_received());
}

TEST(CheckForCancellationTest, EmptyChannelGivesNothingAndConsumesNothing) {
    auto [sender, receiver] = make_command_channel();
    EXPECT_TRUE(check_for_cancellation(receiver));
    sender.send(CancelUpdate{});
    EXPECT_EQ(check_for_cancellation(receiver), common::fail(kCanceled));
}

// Each call consumes one command: `StartUpdate` is dropped (success), `ApplyPatch` is dropped
// (success), then `CancelUpdate` fails; the queue is then empty.
TEST(CheckForCancellationTest, DropsOtherCommandsThenSeesTheCancel) {
    auto [sender, receiver] = make_command_channel();
    sender.send(StartUpdate{});
    sender.send(ApplyPatch{"p.thor"});
    sender.send(CancelUpdate{});
    EXPECT_TRUE(check_for_cancellation(receiver));
    EXPECT_TRUE(check_for_cancellation(receiver));
    EXPECT_EQ(check_for_cancellation(receiver), common::fail(kCanceled));
    EXPECT_EQ(receiver.try_receive(), TryReceiveResult(ChannelEmpty{}));
}

// A `ResetCache` does not use up a call: the check sets it aside and goes on to the cancel in the
// same call, and taking the deferred flag clears it.
TEST(CheckForCancellationTest, BothChecksSetAResetCacheAsideAndLookAtTheNextCommand) {
    auto [sender, receiver] = make_command_channel();
    sender.send(ResetCache{});
    sender.send(CancelUpdate{});
    EXPECT_EQ(check_for_cancellation(receiver), common::fail(kCanceled));
    EXPECT_TRUE(receiver.take_deferred_reset_cache());
    EXPECT_FALSE(receiver.take_deferred_reset_cache());

    CancellationWait wait = wait_for_cancellation(receiver);
    sender.send(ResetCache{});
    // With only a `ResetCache` queued, the wait is still undecided but has already set it aside.
    EXPECT_EQ(wait.poll(), std::nullopt);
    EXPECT_TRUE(receiver.take_deferred_reset_cache());
    sender.send(ResetCache{});
    sender.send(Quit{});
    EXPECT_EQ(wait.poll(), kCanceled);
    EXPECT_TRUE(receiver.take_deferred_reset_cache());
}

struct WaitCase {
    std::optional<PatcherCommand> command;  // nothing: every sender is dropped
    common::Error outcome;
    // Names each case by its variant index so that failing parameters are readable.
    friend void PrintTo(const WaitCase& test_case, std::ostream* out) {
        *out << (test_case.command ? "command " + std::to_string(test_case.command->index())
                                   : std::string("closed"));
    }
};

class WaitForCancellationTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitForCancellationTest, FirstCommandDecides) {
    auto [sender, receiver] = make_command_channel();
    CancellationWait wait = wait_for_cancellation(receiver);
    EXPECT_EQ(wait.poll(), std::nullopt);
    if (GetParam().command) {
        sender.send(*GetParam().command);
    } else {
        // The only sender dies at the end of this block, closing the channel before the next poll.
        CommandSender gone = std::move(sender);
    }
    EXPECT_EQ(wait.poll(), GetParam().outcome);
}

// Any command other than `CancelUpdate` or `Quit` ends the wait with `kUnexpected`.
INSTANTIATE_TEST_SUITE_P(Commands, WaitForCancellationTest,
                         ::testing::Values(WaitCase{CancelUpdate{}, kCanceled}, WaitCase{Quit{}, kCanceled},
                                           WaitCase{StartUpdate{}, kUnexpected},
                                           WaitCase{ApplyPatch{"p.thor"}, kUnexpected},
                                           WaitCase{std::nullopt, kChannelClosed}));

TEST(CheckForCancellationTest, ClosedChannelFailsBothChecks) {
    auto channel = make_command_channel();
    CommandReceiver receiver = std::move(channel.second);
    { CommandSender gone = std::move(channel.first); }
    // The check wraps the error in a failed result; `poll` gives the bare error.
    EXPECT_EQ(check_for_cancellation(receiver), common::fail(kChannelClosed));
    EXPECT_EQ(wait_for_cancellation(receiver).poll(), kChannelClosed);
}

}  // namespace
}  // namespace halvern::patcher
