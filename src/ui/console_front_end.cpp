/*
 * Runs one patcher job on a worker thread and prints its events to the console. The job command is
 * queued before the Ctrl-C watch and the worker exist. The main thread then reads events until one
 * ends the job, sends Quit and joins the worker. It finally drains the leftover events to learn
 * whether the launcher was replaced. describe_status turns a status into text, and outcome_of
 * decides from the same variant whether it ends the job.
 */
#include "src/ui/console_front_end.hpp"

#include <fmt/format.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "src/common/byte_size.hpp"
#include "src/common/overloaded.hpp"
#include "src/events/ui_event_sink.hpp"
#include "src/patcher/core/patcher_worker.hpp"
#include "src/platform/interrupt_watch.hpp"
#include "src/platform/terminal.hpp"
#include "src/ui/console_messages.hpp"
#include "src/ui/console_output.hpp"

namespace halvern::ui {

namespace {

std::string describe_status(const events::PatchingStatus& status) {
    using namespace events::patching_status;
    return std::visit(
        common::Overloaded{
            [](const Ready&) { return std::string(console_messages::kUpToDate); },
            [](const Error& failure) { return "Error: " + failure.error.full(); },
            [](const Downloading& progress) {
                return fmt::format(console_messages::kDownloadProgress, progress.files_done,
                                   progress.files_total, human_speed(progress.bytes_per_second));
            },
            [](const Installing& progress) {
                return fmt::format(console_messages::kInstallProgress, progress.applied, progress.total);
            },
            [](const PatchApplied& applied) {
                return fmt::format(console_messages::kPatchApplied, applied.file_name);
            },
            [](const CurrentPatch& patch) {
                // A CurrentPatch uses the installing or the downloading template depending on its
                // installing flag.
                return patch.installing ? fmt::format(console_messages::kInstallingPatch, patch.name)
                                        : fmt::format(console_messages::kDownloadingPatch, patch.name);
            },
        },
        status);
}

// The job's end, and its exit status, if this status ends it.
std::optional<int> outcome_of(const events::UiEvent& event) {
    const auto* reported = std::get_if<events::ui_event::Status>(&event);
    if (!reported) return std::nullopt;
    // Error ends the job with 1, and Ready or PatchApplied with 0. Downloading, Installing and
    // CurrentPatch keep the loop reading.
    if (std::holds_alternative<events::patching_status::Error>(reported->status)) return 1;
    if (std::holds_alternative<events::patching_status::Ready>(reported->status) ||
        std::holds_alternative<events::patching_status::PatchApplied>(reported->status)) {
        return 0;
    }
    return std::nullopt;
}

patcher::PatcherCommand command_for(const ConsoleJob& job) {
    // Any job that is not ApplyPatchFile, that is RunUpdate, becomes StartUpdate.
    if (const auto* apply = std::get_if<ApplyPatchFile>(&job))
        return patcher::patcher_command::ApplyPatch{apply->path};
    return patcher::patcher_command::StartUpdate{};
}

}  // namespace

std::string human_speed(std::uint64_t bytes_per_second) {
    return common::human_size(bytes_per_second) + "/s";
}

std::string describe_event(const events::UiEvent& event) {
    if (const auto* reported = std::get_if<events::ui_event::Status>(&event))
        return describe_status(reported->status);
    // Events other than statuses give an empty line, which ConsoleOutput prints nothing for.
    return {};
}

ConsoleOutcome run_console_front_end(const config::PatcherConfiguration& configuration,
                                     const config::LauncherPaths& paths, const ConsoleJob& job) {
    auto [sender, receiver] = patcher::make_command_channel();
    // The job goes first, so that a Ctrl-C pressed during start-up, which the watch takes as soon as it
    // exists, cancels it rather than reaching an idle worker.
    sender.send(command_for(job));
    ConsoleOutput output(std::cout, std::cerr, platform::standard_output_is_terminal());
    std::atomic<int> interrupts{0};
    // The first Ctrl-C cancels the update, the second ends the worker.
    const platform::InterruptWatch interrupt_watch([&interrupts, &output, sender = sender] {
        const bool first = interrupts++ == 0;
        output.error_line(first ? console_messages::kCancelling : console_messages::kQuitting);
        sender.send(first ? patcher::PatcherCommand(patcher::patcher_command::CancelUpdate{})
                          : patcher::PatcherCommand(patcher::patcher_command::Quit{}));
    });

    events::UiEventQueue events;
    std::thread worker;
    try {
        // The receiver moves into the thread, while configuration, paths and events are borrowed.
        // They outlive the thread because it is joined before this function returns.
        worker = std::thread([&configuration, &paths, &events, receiver = std::move(receiver)]() mutable {
            patcher::patcher_worker_main(configuration, paths, events, std::move(receiver));
            events.close();  // a worker that ends by itself leaves nothing more to wait for
        });
    } catch (const std::system_error& error) {
        std::cerr << "Error: Failed to start the patcher worker: " << error.what() << '\n';
        // A worker that never started yields the defaults: exit status 1, launcher not replaced.
        return {};
    }

    // Stays 1 if the events end without a status that ends the job.
    int status = 1;
    while (const auto event = events.next()) {
        output.show(*event);
        if (const auto outcome = outcome_of(*event)) {
            status = *outcome;
            break;
        }
    }
    // Quit is sent however the loop ended, so that the join below can return.
    sender.send(patcher::patcher_command::Quit{});
    worker.join();
    // The worker's last words come after the status that ended the job.
    bool launcher_replaced = false;
    // try_next takes the leftover events without waiting. Any LauncherReplaced among them sets the
    // flag, and the events are not printed.
    while (const auto event = events.try_next())
        launcher_replaced =
            launcher_replaced || std::holds_alternative<events::ui_event::LauncherReplaced>(*event);
    if (launcher_replaced) std::cout << console_messages::kLauncherReplaced << std::endl;
    return {status, launcher_replaced};
}

}  // namespace halvern::ui
