#pragma once

// The unbounded first-in first-out channel that carries PatcherCommand values from any number of senders
// to the worker. The worker's event loop registers a waker so that a send interrupts whatever it waits on.

#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "src/patcher/commands/patcher_command.hpp"

namespace halvern::patcher {

namespace detail {
struct ChannelState;
}

// A sending end. Copies share the channel; the channel closes once every sending end is gone.
class CommandSender {
public:
    CommandSender(const CommandSender& other);
    CommandSender& operator=(const CommandSender& other);
    CommandSender(CommandSender&& other) noexcept;
    CommandSender& operator=(CommandSender&& other) noexcept;
    ~CommandSender();

    // Never blocks. False when the receiving end is gone.
    bool send(PatcherCommand command) const;

private:
    friend std::pair<CommandSender, class CommandReceiver> make_command_channel();
    explicit CommandSender(std::shared_ptr<detail::ChannelState> state);
    void drop();

    std::shared_ptr<detail::ChannelState> state_;
};

struct ChannelEmpty {
    friend bool operator==(const ChannelEmpty&, const ChannelEmpty&) = default;
};
struct ChannelClosed {
    friend bool operator==(const ChannelClosed&, const ChannelClosed&) = default;
};
using TryReceiveResult = std::variant<PatcherCommand, ChannelEmpty, ChannelClosed>;

// The only receiving end, owned by the worker thread.
class CommandReceiver {
public:
    CommandReceiver(CommandReceiver&&) noexcept = default;
    CommandReceiver& operator=(CommandReceiver&&) noexcept = default;
    ~CommandReceiver();

    // Answers at once: the oldest command, or whether the channel is empty or closed.
    TryReceiveResult try_receive();

    // `wake` is called, from the sending thread, after every send and when the channel closes, so that the
    // worker's loop can look again. Pass an empty function to stop being woken.
    void set_waker(std::function<void()> wake);

    // Whether a Quit has been taken from the channel: the command loop then ends the worker once the
    // running update has wound down.
    bool quit_received() const { return quit_received_; }

    // A ResetCache taken from the channel during an update is kept here, so that the command loop carries
    // it out once the update has wound down instead of the update writing the cache again after it.
    void defer_reset_cache() { reset_cache_deferred_ = true; }
    bool take_deferred_reset_cache() { return std::exchange(reset_cache_deferred_, false); }

private:
    friend std::pair<CommandSender, CommandReceiver> make_command_channel();
    explicit CommandReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::ChannelState> state_;
    bool quit_received_ = false;
    bool reset_cache_deferred_ = false;
};

std::pair<CommandSender, CommandReceiver> make_command_channel();

}  // namespace halvern::patcher
