/*
 * A shared ChannelState, guarded by one mutex, holds the queue, the live sender count, whether the
 * receiver lives and its waker. Each sender joins the count when constructed and leaves it in
 * drop(), and the last to leave wakes the receiver so it can see the channel closed. The
 * receiver's destructor marks itself gone and clears the queue, so later sends return false.
 */
#include "src/patcher/commands/command_channel.hpp"

#include <deque>
#include <mutex>

namespace halvern::patcher {

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::deque<PatcherCommand> commands;
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::function<void()> wake;

    // Called with the mutex held, so that the receiver never sees its waker run after replacing it.
    void wake_receiver() {
        if (wake) wake();
    }
};
}  // namespace detail

CommandSender::CommandSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

// Delegates to the counting constructor, so each copy adds one to the sender count.
CommandSender::CommandSender(const CommandSender& other) : CommandSender(other.state_) {}

CommandSender& CommandSender::operator=(const CommandSender& other) {
    // The temporary copy counts itself in, then the move assignment drops this end's old channel
    // before taking the copy's.
    if (this != &other) *this = CommandSender(other);
    return *this;
}

// The count is unchanged: the moved-from end is left with a null state, so its drop() does
// nothing.
CommandSender::CommandSender(CommandSender&& other) noexcept : state_(std::move(other.state_)) {}

CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
    if (this != &other) {
        drop();
        state_ = std::move(other.state_);
    }
    return *this;
}

CommandSender::~CommandSender() { drop(); }

void CommandSender::drop() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->wake_receiver();
}

bool CommandSender::send(PatcherCommand command) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->commands.push_back(std::move(command));
    state_->wake_receiver();
    return true;
}

CommandReceiver::~CommandReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->commands.clear();
    state_->wake = nullptr;
}

TryReceiveResult CommandReceiver::try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->commands.empty()) {
        // Queued commands are still handed out after the last sender is gone; closed is reported
        // only once none remain.
        if (state_->senders == 0) return ChannelClosed{};
        return ChannelEmpty{};
    }
    PatcherCommand command = std::move(state_->commands.front());
    state_->commands.pop_front();
    if (std::holds_alternative<patcher_command::Quit>(command)) quit_received_ = true;
    return command;
}

void CommandReceiver::set_waker(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(wake);
}

std::pair<CommandSender, CommandReceiver> make_command_channel() {
    auto state = std::make_shared<detail::ChannelState>();
    return {CommandSender(state), CommandReceiver(state)};
}

}  // namespace halvern::patcher
