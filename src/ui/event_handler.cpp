/*
 * Handles the shell loop's events on the main thread and turns them into actions. A wake-up drains
 * the LoopEventSink queue in posting order. Page messages are parsed into PageRequest values,
 * logged, and become program launches, patcher commands, window actions or browser openings. The
 * worker's reports become page script calls or flags. `patching_in_progress_` changes only with
 * the worker's PatchingInProgress reports and blocks StartUpdate and manual patching while true.
 * `launcher_replaced_` is left for the caller to read once the loop has ended. The worker thread
 * is stopped by sending Quit and joining it, either when the loop is destroyed or in the
 * destructor.
 */
#include "src/ui/event_handler.hpp"

#include <fmt/format.h>

#include "src/common/log_file.hpp"
#include "src/common/overloaded.hpp"
#include "src/ui/page_request_log.hpp"
#include "src/ui/status_script.hpp"
#include "src/ui/window_messages.hpp"

namespace halvern::ui {

namespace {

// The page script run when an update or a manual patch is asked for while patching is already
// running; no command is sent then.
constexpr const char* kInProgressScript = "notificationInProgress()";

// Only web addresses go to the desktop's handler; other schemes could start local programs.
bool is_web_address(const std::string& url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

}  // namespace

EventHandler::EventHandler(config::PatcherConfiguration configuration, config::LauncherPaths paths,
                           MainWindow main_window, platform::WindowShell& shell,
                           std::shared_ptr<LoopEventSink> events, patcher::CommandSender commands,
                           std::thread worker)
    : configuration_(std::move(configuration)),
      paths_(std::move(paths)),
      main_window_(std::move(main_window)),
      shell_(shell),
      events_(std::move(events)),
      commands_(std::move(commands)),
      worker_(std::move(worker)) {}

EventHandler::~EventHandler() { end_worker(); }

void EventHandler::handle_shell_event(const platform::ShellEvent& event, platform::ControlFlow& flow) {
    // Wait is the default for every shell event; only handlers that end the loop change it, and
    // they set it again on each call.
    flow = platform::ControlFlow::Wait;
    std::visit(common::Overloaded{
                   [&](const platform::shell_event::Woken&) {
                       // Draining stops as soon as a handled event sets Exit, so events queued
                       // after it are left in the queue and are not handled.
                       while (flow != platform::ControlFlow::Exit) {
                           auto next = events_->take();
                           if (!next) break;
                           handle_event(*next, flow);
                       }
                   },
                   [&](const platform::shell_event::WindowResized&) {
                       // A frameless window's clipping region is sized from its outer rectangle,
                       // so it has to be rebuilt after every resize.
                       if (!main_window_.decorations) apply_rounded_region(*main_window_.window);
                   },
                   [&](const platform::shell_event::CloseRequested&) { flow = platform::ControlFlow::Exit; },
                   [&](const platform::shell_event::LoopDestroyed&) { end_worker(); },
               },
               event);
}

void EventHandler::handle_event(const events::UiEvent& event, platform::ControlFlow& flow) {
    std::visit(
        common::Overloaded{
            [&](const events::ui_event::PageMessage& message) { dispatch_page_message(message.text, flow); },
            [&](const events::ui_event::OpenInBrowser& link) { open_url(link.url); },
            [&](const events::ui_event::Status& status) { run_script(render_status_script(status.status)); },
            [&](const events::ui_event::PatchingInProgress& progress) {
                // Kept so that dispatch_page_message can refuse StartUpdate and ManualPatch while
                // the worker reports work in progress.
                patching_in_progress_ = progress.in_progress;
            },
            [&](const events::ui_event::LauncherReplaced&) {
                // Ending the loop here lets the caller see `launcher_replaced()` as true and hand
                // over to the new executable.
                launcher_replaced_ = true;
                flow = platform::ControlFlow::Exit;
            },
        },
        event);
}

void EventHandler::dispatch_page_message(const std::string& text, platform::ControlFlow& flow) {
    using namespace page_request;
    // The request is logged before it is acted on, so ignored and refused requests reach the log
    // file too.
    const PageRequest request = parse_page_request(text);
    log_page_request(request);
    std::visit(
        common::Overloaded{
            [&](const Play&) {
                // Play starts the game with its configured arguments only; the Login request adds
                // the credentials to them.
                start_program(Program::Game, configuration_.play, configuration_.play.arguments, flow);
            },
            [&](const Setup&) {
                start_program(Program::Setup, configuration_.setup, configuration_.setup.arguments, flow);
            },
            [&](const Exit&) { flow = platform::ControlFlow::Exit; },
            [&](const StartUpdate&) {
                // Only StartUpdate is checked here; CancelUpdate and ResetCache are sent whatever
                // the worker is doing.
                if (patching_in_progress_) {
                    run_script(kInProgressScript);
                } else {
                    commands_.send(patcher::patcher_command::StartUpdate{});
                }
            },
            [&](const CancelUpdate&) { commands_.send(patcher::patcher_command::CancelUpdate{}); },
            [&](const ResetCache&) { commands_.send(patcher::patcher_command::ResetCache{}); },
            [&](const ManualPatch&) { manual_patch(); },
            [&](const Drag&) { main_window_.window->begin_drag(); },
            [&](const Minimize&) { main_window_.window->minimize(); },
            [&](const Retry&) {
                // A Retry is dropped when the window has no PageWatch.
                if (main_window_.page_watch) main_window_.page_watch->retry();
            },
            [&](const OpenUrl& request) { open_url(request.url); },
            [&](const Login& request) {
                // A refused login is logged and shown through the shell's start-failure message,
                // and nothing is started.
                if (const auto refusal = login_refusal(request.login, request.password)) {
                    common::log_to_file(common::LogLevel::Warning, "Login refused: " + *refusal);
                    shell_.show_start_failure(configuration_.play.path, *refusal);
                    return;
                }
                start_program(Program::Game, configuration_.play,
                              login_arguments(request.login, request.password, configuration_.play.arguments),
                              flow);
            },
            [&](const Ignored&) {},
        },
        request);
}

void EventHandler::start_program(Program program, const config::ProgramConfiguration& settings,
                                 const std::vector<std::string>& arguments, platform::ControlFlow& flow) {
    // Programs are started through the shell with the game folder as the base.
    const auto outcome = launch_program(shell_, paths_.game_folder, settings.path, arguments);
    // A failed start is written to the log file and also shown on the page as an Error status,
    // with the toolkit's error in plain text.
    if (!outcome) {
        const auto message =
            fmt::format(window_messages::kProgramNotStarted, settings.path, outcome.error().plain());
        common::log_to_file(common::LogLevel::Error, message);
        run_script(render_status_script(events::patching_status::Error{common::Error(message)}));
        return;
    }
    // The launcher closes only when the outcome is Started and `ends_launcher_after_start` agrees
    // for this program and its `exit_on_success`; any other StartOutcome keeps the window open.
    if (*outcome == platform::StartOutcome::Started &&
        ends_launcher_after_start(program, settings.exit_on_success)) {
        flow = platform::ControlFlow::Exit;
    }
}

void EventHandler::open_url(const std::string& url) {
    // Both the page's OpenUrl requests and navigations kept out of the window come through here,
    // so neither can open a non-web scheme.
    if (is_web_address(url)) shell_.open_url(url);
}

void EventHandler::manual_patch() {
    // Manual patching is refused on the same condition as StartUpdate.
    if (patching_in_progress_) {
        run_script(kInProgressScript);
        return;
    }
    // A cancelled dialog gives no path, and then no command is sent.
    if (auto chosen = choose_patch_file())
        commands_.send(patcher::patcher_command::ApplyPatch{std::move(*chosen)});
}

std::optional<std::filesystem::path> EventHandler::choose_patch_file() {
    // The .thor filter comes first, so the dialog opens on it; the second filter shows every file.
    return shell_.choose_file(
        window_messages::kPatchFileDialogTitle,
        {{window_messages::kPatchFilesFilter, "*.thor"}, {window_messages::kAllFilesFilter, "*.*"}});
}

// The worker answers Quit at its next cancellation point; the window stays until then.
void EventHandler::end_worker() {
    // The joinable check makes a second call do nothing. This matters because LoopDestroyed runs
    // this and the destructor runs it again.
    if (!worker_.joinable()) return;
    // Quit is sent before joining; without it, join would wait on a worker that was never told to
    // stop.
    commands_.send(patcher::patcher_command::Quit{});
    worker_.join();
}

}  // namespace halvern::ui
