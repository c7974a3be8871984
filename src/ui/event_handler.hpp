#pragma once

// The window's event handler: turns the page's messages into actions and worker commands, the worker's
// reports into page script calls, and ends the worker when the loop ends.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/config/configuration.hpp"
#include "src/config/launcher_paths.hpp"
#include "src/patcher/commands/command_channel.hpp"
#include "src/platform/window_shell.hpp"
#include "src/ui/loop_event_sink.hpp"
#include "src/ui/main_window.hpp"
#include "src/ui/page_request.hpp"
#include "src/ui/program_launch.hpp"

namespace halvern::ui {

class EventHandler {
public:
    // `worker` is the patcher worker's thread, joined when the loop ends; `events` is where it posts.
    EventHandler(config::PatcherConfiguration configuration, config::LauncherPaths paths,
                 MainWindow main_window, platform::WindowShell& shell, std::shared_ptr<LoopEventSink> events,
                 patcher::CommandSender commands, std::thread worker);
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;
    ~EventHandler();

    // An event of the shell's loop; a wake-up hands over the queued UiEvent values one by one.
    void handle_shell_event(const platform::ShellEvent& event, platform::ControlFlow& flow);
    void handle_event(const events::UiEvent& event, platform::ControlFlow& flow);
    // An update replaced the launcher's executable and the loop was ended for it to take over.
    bool launcher_replaced() const { return launcher_replaced_; }

private:
    void dispatch_page_message(const std::string& text, platform::ControlFlow& flow);
    void start_program(Program program, const config::ProgramConfiguration& settings,
                       const std::vector<std::string>& arguments, platform::ControlFlow& flow);
    void open_url(const std::string& url);
    void manual_patch();
    std::optional<std::filesystem::path> choose_patch_file();
    void run_script(const std::string& script) { main_window_.web_view->run_script(script); }
    void end_worker();

    config::PatcherConfiguration configuration_;
    config::LauncherPaths paths_;
    MainWindow main_window_;
    platform::WindowShell& shell_;
    std::shared_ptr<LoopEventSink> events_;
    patcher::CommandSender commands_;
    std::thread worker_;
    bool patching_in_progress_ = false;
    bool launcher_replaced_ = false;
};

}  // namespace halvern::ui
