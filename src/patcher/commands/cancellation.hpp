#pragma once

// How a cancellable stage of an update asks the command channel whether it must stop.
//
// Waiting is expressed as polling: a `poll` gives nothing while the awaited thing has not happened, and
// the worker's event loop polls again whenever it is woken (the channel's waker is one such wake-up).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/patcher/commands/command_channel.hpp"

namespace halvern::patcher {

namespace stage_error {
// A CancelUpdate or Quit arrived.
struct Canceled {
    friend bool operator==(const Canceled&, const Canceled&) = default;
};
struct Failed {
    std::string message;
    // Why, outermost first, when the stage knows more than its message.
    std::vector<std::string> causes = {};
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace stage_error

// The outcome of a stage of the update that did not complete.
using StageError = std::variant<stage_error::Canceled, stage_error::Failed>;

// One look without waiting: Canceled for CancelUpdate or Quit; any other command is consumed and dropped;
// nothing for an empty channel; Failed("Channel was closed") for a closed one. Both checks pass over a
// ResetCache, setting it aside for after the update (`CommandReceiver::take_deferred_reset_cache`).
std::optional<StageError> check_for_cancellation(CommandReceiver& receiver);

// The wait that a stage races against its own work. Its first command decides: Canceled for CancelUpdate
// or Quit, Failed("Unexpected command received") for any other, Failed("Channel was closed") once closed.
class CancellationWait {
public:
    explicit CancellationWait(CommandReceiver& receiver) : receiver_(&receiver) {}
    std::optional<StageError> poll();

private:
    CommandReceiver* receiver_;
};

inline CancellationWait wait_for_cancellation(CommandReceiver& receiver) {
    return CancellationWait(receiver);
}

// The command loop's receive as a poll: nothing while the channel is empty, else the command or
// ChannelClosed.
using ReceivedCommand = std::variant<PatcherCommand, ChannelClosed>;
std::optional<ReceivedCommand> poll_receive(CommandReceiver& receiver);

}  // namespace halvern::patcher
