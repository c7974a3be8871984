/*
 * Lets an update ask the command channel, without waiting, whether it must stop, and lets the
 * command loop take what came in. The cancellation checks first move any ResetCache into the
 * receiver's deferred slot, then decide. CancelUpdate and Quit both count as cancellation.
 * poll_receive takes whatever arrives, ResetCache included.
 */
#include "src/patcher/commands/cancellation.hpp"

namespace halvern::patcher {
namespace {

bool is_cancellation(const PatcherCommand& command) {
    return std::holds_alternative<patcher_command::CancelUpdate>(command) ||
           std::holds_alternative<patcher_command::Quit>(command);
}

common::Error canceled() { return common::Error::canceled("Patching was canceled"); }

common::Error channel_closed() { return common::Error("Channel was closed"); }

// A try-receive on behalf of a running update: a ResetCache is no command to the update, so it is set
// aside for the command loop and the next command is looked at instead.
TryReceiveResult receive_during_update(CommandReceiver& receiver) {
    // A deferred ResetCache uses up one message, so the loop looks again. The next message may be
    // a real command, an empty channel or a closed one.
    while (true) {
        TryReceiveResult received = receiver.try_receive();
        const auto* command = std::get_if<PatcherCommand>(&received);
        if (!command || !std::holds_alternative<patcher_command::ResetCache>(*command)) return received;
        receiver.defer_reset_cache();
    }
}

}  // namespace

common::Status check_for_cancellation(CommandReceiver& receiver) {
    TryReceiveResult received = receive_during_update(receiver);
    if (std::holds_alternative<ChannelClosed>(received)) return common::fail(channel_closed());
    if (auto* command = std::get_if<PatcherCommand>(&received); command && is_cancellation(*command)) {
        return common::fail(canceled());
    }
    return {};
}

std::optional<common::Error> CancellationWait::poll() {
    TryReceiveResult received = receive_during_update(*receiver_);
    if (std::holds_alternative<ChannelEmpty>(received)) return std::nullopt;
    if (std::holds_alternative<ChannelClosed>(received)) return channel_closed();
    if (is_cancellation(std::get<PatcherCommand>(received))) return canceled();
    // Any other command still ends this wait, whereas check_for_cancellation drops such a command
    // and succeeds.
    return common::Error("Unexpected command received");
}

// No deferral here: a ResetCache comes back like any other command.
std::optional<ReceivedCommand> poll_receive(CommandReceiver& receiver) {
    TryReceiveResult received = receiver.try_receive();
    if (auto* command = std::get_if<PatcherCommand>(&received)) return std::move(*command);
    if (std::holds_alternative<ChannelClosed>(received)) return ChannelClosed{};
    return std::nullopt;
}

}  // namespace halvern::patcher
