#pragma once

// How a cancellable stage of an update asks the command channel whether it must stop.
//
// Waiting is expressed as polling: a `poll` gives nothing while the awaited thing has not happened, and
// the worker's event loop polls again whenever it is woken (the channel's waker is one such wake-up).

#include <optional>
#include <variant>

#include "src/common/error.hpp"
#include "src/patcher/commands/command_channel.hpp"

namespace halvern::patcher {

// One look without waiting. Fails with a canceled error ("Patching was canceled") for CancelUpdate or
// Quit, and with "Channel was closed" for a closed channel; any other command is consumed and dropped, and
// an empty channel is a success. Both checks pass over a ResetCache, setting it aside for after the update
// (`CommandReceiver::take_deferred_reset_cache`).
common::Status check_for_cancellation(CommandReceiver& receiver);

// The wait that a stage races against its own work: nothing while the channel is empty, then the error
// that stops the stage, decided by the first command: canceled for CancelUpdate or Quit, "Unexpected
// command received" for any other, "Channel was closed" once closed.
class CancellationWait {
public:
    explicit CancellationWait(CommandReceiver& receiver) : receiver_(&receiver) {}
    std::optional<common::Error> poll();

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
