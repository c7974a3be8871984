/*
 * Sets up the windowed launcher and runs its event loop. A window shell is created, with an event
 * sink bound to its proxy and shared by the main window, the patcher worker thread and the event
 * handler. A command channel joins the handler, as sender, to the worker, as receiver. A failure
 * before the loop starts is shown in the fatal error box and also returned.
 */
#include "src/main/window_launcher.hpp"

#include <fmt/format.h>

#include <memory>
#include <system_error>
#include <thread>

#include "src/patcher/core/patcher_worker.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/window_shell.hpp"
#include "src/ui/event_handler.hpp"
#include "src/ui/loop_event_sink.hpp"
#include "src/ui/main_window.hpp"

namespace halvern::main {

namespace {

// Shows the error's full text first, so the player sees the same failure the caller gets back.
common::Result<bool> show_and_fail(common::Error error) {
    platform::show_fatal_error(error.full());
    return common::fail(std::move(error));
}

common::Result<std::thread> start_worker(const config::PatcherConfiguration& configuration,
                                         const config::LauncherPaths& paths,
                                         std::shared_ptr<ui::LoopEventSink> events,
                                         patcher::CommandReceiver receiver) {
    // Starting a std::thread throws std::system_error when no thread can be created; it is turned
    // into an error result here.
    try {
        return std::thread(
            [configuration, paths, events = std::move(events), receiver = std::move(receiver)]() mutable {
                // The lambda owns copies of the configuration and paths; mutable lets them be
                // moved on into the worker.
                patcher::patcher_worker_main(std::move(configuration), std::move(paths), *events,
                                             std::move(receiver));
            });
    } catch (const std::system_error& error) {
        return common::fail(common::Error(error.what()).context("Failed to start the patcher worker"));
    }
}

}  // namespace

common::Result<bool> run_window_launcher(const config::PatcherConfiguration& configuration,
                                         const config::LauncherPaths& paths) {
    const auto shell = platform::create_window_shell();
    auto events = std::make_shared<ui::LoopEventSink>(shell->proxy());

    auto main_window = ui::create_main_window(configuration, *shell, events);
    if (!main_window) return show_and_fail(main_window.error());

    auto [sender, receiver] = patcher::make_command_channel();
    auto worker = start_worker(configuration, paths, events, std::move(receiver));
    if (!worker) return show_and_fail(worker.error());

    ui::EventHandler handler(configuration, paths, std::move(*main_window), *shell, events, std::move(sender),
                             std::move(*worker));
    // run blocks until the loop ends, so the handler, captured by reference from this frame,
    // outlives every call.
    shell->run([&handler](const platform::ShellEvent& event, platform::ControlFlow& flow) {
        handler.handle_shell_event(event, flow);
    });
    return handler.launcher_replaced();
}

}  // namespace halvern::main
