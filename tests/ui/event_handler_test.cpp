#include "src/ui/event_handler.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "src/common/log_file.hpp"
#include "src/config/launcher_paths.hpp"
#include "src/ui/window_messages.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/ui/fake_window_shell.hpp"

namespace halvern::ui {
namespace {

using platform::ControlFlow;
using testing::Calls;
using testing::FakeWindowShell;
namespace command = patcher::patcher_command;

// The setup program by an absolute path, on either system.
#ifdef _WIN32
const std::string kSetupProgram = "C:/opt/setup";
#else
const std::string kSetupProgram = "/opt/setup";
#endif

config::PatcherConfiguration launcher_configuration(bool decorations = false) {
    config::PatcherConfiguration configuration;
    configuration.window = {"Title", 800, 600, false, decorations, false};
    configuration.play = {"game.exe", {"-1sak1"}, std::nullopt};
    configuration.setup = {kSetupProgram, {"-a", "-b"}, std::nullopt};
    configuration.web.index_url = "http://127.0.0.1:1/index.html#update";
    return configuration;
}

class EventHandlerTest : public ::testing::Test {
protected:
    // Without `make_worker` the test reads the commands itself.
    void start(config::PatcherConfiguration configuration = launcher_configuration(),
               std::function<std::thread(patcher::CommandReceiver)> make_worker = {}) {
        auto window = create_main_window(configuration, shell_, events_);
        ASSERT_TRUE(window);
        shell_.calls.clear();
        auto [sender, receiver] = patcher::make_command_channel();
        std::thread worker;
        if (make_worker) {
            worker = make_worker(std::move(receiver));
        } else {
            receiver_.emplace(std::move(receiver));
        }
        handler_.emplace(std::move(configuration), paths_, std::move(*window), shell_, events_,
                         std::move(sender), std::move(worker));
    }

    // Posts a page message as the web view does and lets the loop handle it.
    ControlFlow page(const std::string& text) {
        events_->post(events::ui_event::PageMessage{text});
        return shell_event(platform::shell_event::Woken{});
    }
    ControlFlow shell_event(const platform::ShellEvent& event) {
        ControlFlow flow = ControlFlow::Wait;
        handler_->handle_shell_event(event, flow);
        return flow;
    }

    std::vector<patcher::PatcherCommand> commands() {
        std::vector<patcher::PatcherCommand> received;
        while (auto* command = std::get_if<patcher::PatcherCommand>(&(next_ = receiver_->try_receive())))
            received.push_back(*command);
        return received;
    }

    const archive::testing::ScratchFolder game_folder_;
    const config::LauncherPaths paths_ =
        config::launcher_paths("ui_window_tests", game_folder_.path(), game_folder_.path());
    FakeWindowShell shell_;
    std::shared_ptr<LoopEventSink> events_ = std::make_shared<LoopEventSink>(shell_.proxy());
    std::optional<patcher::CommandReceiver> receiver_;
    patcher::TryReceiveResult next_;
    std::optional<EventHandler> handler_;
};

TEST_F(EventHandlerTest, KeywordsAndObjectsActOnTheWindowTheShellAndTheWorker) {
    start();
    const auto game = (paths_.game_folder / "game.exe").generic_string();
    struct Case {
        std::string message;
        Calls calls;
        std::vector<patcher::PatcherCommand> commands;
    };
    const Case cases[] = {
        {"start_update", {}, {command::StartUpdate{}}},
        {"cancel_update", {}, {command::CancelUpdate{}}},
        {"reset_cache", {}, {command::ResetCache{}}},
        {"drag", {"begin_drag"}, {}},
        {"minimize", {"minimize"}, {}},
        {"retry", {"load http://127.0.0.1:1/index.html#update"}, {}},
        {"setup", {"start_program " + kSetupProgram + "| -a -b"}, {}},
        {R"({"function":"open_url","parameters":{"url":"https://example.com/a b"}})",
         {"open_url https://example.com/a b"},
         {}},
        {R"({"function":"open_url","parameters":{"url":"http://x"}})", {"open_url http://x"}, {}},
        {R"({"function":"open_url","parameters":{"url":"ftp://example.com/"}})", {}, {}},
        {R"({"function":"open_url","parameters":{"url":"HTTPS://example.com/"}})", {}, {}},
        {R"({"function":"open_url","parameters":{"url":"file:///etc/passwd"}})", {}, {}},
        {"Play", {}, {}},
        {"\"play\"", {}, {}},
        {R"({"function":"login"})", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page(c.message), ControlFlow::Wait) << c.message;
        EXPECT_EQ(shell_.calls, c.calls) << c.message;
        EXPECT_EQ(commands(), c.commands) << c.message;
        shell_.calls.clear();
    }
}

TEST_F(EventHandlerTest, ManualPatchAsksForAThorFileAndSendsIt) {
    start();
    shell_.chosen_file = "/tmp/picked.thor";
    page("manual_patch");
    EXPECT_EQ(shell_.calls,
              Calls{fmt::format("choose_file {} [{}|*.thor] [{}|*.*]", window_messages::kPatchFileDialogTitle,
                                window_messages::kPatchFilesFilter, window_messages::kAllFilesFilter)});
    EXPECT_EQ(commands(), std::vector<patcher::PatcherCommand>{command::ApplyPatch{"/tmp/picked.thor"}});

    shell_.chosen_file.reset();
    page("manual_patch");
    EXPECT_TRUE(commands().empty());
}

TEST_F(EventHandlerTest, WhilePatchingUpdatesAndManualPatchesOnlyNotify) {
    start();
    events_->post(events::ui_event::PatchingInProgress{true});
    page("start_update");
    page("manual_patch");
    EXPECT_EQ(shell_.calls,
              (Calls{"run_script notificationInProgress()", "run_script notificationInProgress()"}));
    EXPECT_TRUE(commands().empty());

    // The worker resets the cache once the update is over; the page is told nothing.
    shell_.calls.clear();
    page("reset_cache");
    EXPECT_TRUE(shell_.calls.empty());
    EXPECT_EQ(commands(), std::vector<patcher::PatcherCommand>{command::ResetCache{}});

    events_->post(events::ui_event::PatchingInProgress{false});
    page("start_update");
    EXPECT_EQ(commands(), std::vector<patcher::PatcherCommand>{command::StartUpdate{}});
}

TEST_F(EventHandlerTest, StatusReportsRunAsScriptsInOrder) {
    start();
    events_->post_status(events::patching_status::CurrentPatch{"a.thor", false});
    events_->post_status(events::patching_status::Downloading{1, 2, 3, 4, 5});
    events_->post_status(events::patching_status::Ready{});
    shell_event(platform::shell_event::Woken{});
    EXPECT_EQ(shell_.calls, (Calls{R"(run_script patchingStatusCurrentPatch("a.thor", false))",
                                   "run_script patchingStatusDownloading(1, 2, 3, 4, 5)",
                                   "run_script patchingStatusReady()"}));
}

TEST_F(EventHandlerTest, GameStartsEndTheLauncherByTheExitRules) {
    const auto game = (paths_.game_folder / "game.exe").generic_string();
    struct Case {
        std::string message;
        std::optional<bool> play_exit;
        std::optional<bool> setup_exit;
        platform::StartOutcome outcome;
        std::string call;
        ControlFlow flow;
    };
    const Case cases[] = {
        {"play", std::nullopt, std::nullopt, platform::StartOutcome::Started, game + "| -1sak1",
         ControlFlow::Exit},
        {"play", false, std::nullopt, platform::StartOutcome::Started, game + "| -1sak1", ControlFlow::Wait},
        {"play", std::nullopt, std::nullopt, platform::StartOutcome::NotStarted, game + "| -1sak1",
         ControlFlow::Wait},
        {R"({"function":"login","parameters":{"login":"ann","password":"secret","x":1}})", std::nullopt,
         std::nullopt, platform::StartOutcome::Started, game + "| -t:secret ann server -1sak1",
         ControlFlow::Exit},
        {"setup", std::nullopt, std::nullopt, platform::StartOutcome::Started, kSetupProgram + "| -a -b",
         ControlFlow::Wait},
        {"setup", std::nullopt, true, platform::StartOutcome::Started, kSetupProgram + "| -a -b",
         ControlFlow::Exit},
    };
    for (const auto& c : cases) {
        auto configuration = launcher_configuration();
        configuration.play.exit_on_success = c.play_exit;
        configuration.setup.exit_on_success = c.setup_exit;
        handler_.reset();
        start(configuration);
        shell_.start_outcome = c.outcome;
        EXPECT_EQ(page(c.message), c.flow) << c.message;
        EXPECT_EQ(shell_.calls, Calls{"start_program " + c.call}) << c.message;
    }
}

TEST_F(EventHandlerTest, AStartThatCannotBeFormedIsReportedToThePage) {
    auto configuration = launcher_configuration();
    configuration.play.arguments = {std::string("a\0b", 3)};
    start(configuration);
    EXPECT_EQ(page("play"), ControlFlow::Wait);
    const std::string not_started = fmt::format(window_messages::kProgramNotStarted, "game.exe",
                                                "strings passed to WinAPI cannot contain NULs");
    EXPECT_EQ(shell_.calls, Calls{"run_script patchingStatusError(\"" + not_started + "\")"});
}

TEST_F(EventHandlerTest, ALoginThatWouldSplitIntoMoreArgumentsStartsNothingAndSaysWhy) {
    start();
    const std::string login_refused =
        std::string("show_start_failure game.exe|") + window_messages::kLoginRefused;
    const std::string password_refused =
        std::string("show_start_failure game.exe|") + window_messages::kPasswordRefused;
    struct Case {
        // JSON string literals.
        std::string login;
        std::string password;
        std::string call;
    };
    const Case cases[] = {
        {R"("victim -extra_flag --another")", R"("x")", login_refused},
        {R"(" ")", R"("")", login_refused},
        {R"("a\u2003b")", R"("x")", login_refused},
        {R"("ann")", R"("pass word")", password_refused},
        {R"("ann")", R"("a\tb")", password_refused},
        {R"("ann")", R"("a\nb")", password_refused},
        {R"("ann")", R"("a\u0000b")", password_refused},
        {R"("ann")", R"("a\u007fb")", password_refused},
        {R"("ann")", R"("a\u0085b")", password_refused},
        {R"("ann")", R"("a\u00a0b")", password_refused},
        {R"("ann")", R"("a\u3000b")", password_refused},
    };
    for (const auto& c : cases) {
        const auto message =
            R"({"function":"login","parameters":{"login":)" + c.login + R"(,"password":)" + c.password + "}}";
        EXPECT_EQ(page(message), ControlFlow::Wait) << message;
        EXPECT_EQ(shell_.calls, Calls{c.call}) << message;
        shell_.calls.clear();
    }
    // Letters of any script pass.
    page(R"({"function":"login","parameters":{"login":"\u0e01\u0e02","password":"\ud55c-_!"}})");
    EXPECT_EQ(shell_.calls, Calls{"start_program " + (paths_.game_folder / "game.exe").generic_string() +
                                  "| -t:한-_! กข server -1sak1"});
}

// The log says what the page asked for, but a login or a password, whether the game starts with it or
// not, and an address's user, path and query never reach it.
TEST_F(EventHandlerTest, TheLogNamesPageRequestsButNeverALoginOrAPassword) {
    const archive::testing::ScratchFolder logs;
    const auto log = common::open_log_file({logs.path()}, "ui_window_tests.log");
    ASSERT_TRUE(log) << log.error().full();
    start();
    page(R"({"function":"login","parameters":{"login":"ann-account","password":"s3cret-word"}})");
    page(R"({"function":"login","parameters":{"login":"ann-account","password":"s3cret word"}})");
    page(
        R"({"function":"open_url","parameters":{"url":"https://ann-account:s3cret-word@example.com/s3cret-word?p=s3cret-word"}})");
    page(R"({"function":"unknown","parameters":{"login":"ann-account","password":"s3cret-word"}})");
    page("cancel_update");
    shell_.start_outcome = platform::StartOutcome::NotStarted;
    page(R"({"function":"login","parameters":{"login":"ann-account","password":"s3cret-word"}})");

    const std::string text = archive::testing::read_file((*log)->path());
    EXPECT_NE(text.find("The page asks: login (login and password withheld)"), std::string::npos) << text;
    EXPECT_NE(text.find("The page asks: cancel_update"), std::string::npos) << text;
    EXPECT_NE(text.find("The page asks: a message that is no request (ignored)"), std::string::npos) << text;
    EXPECT_NE(text.find("The page asks: open_url https://example.com:443"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Login refused: ") + window_messages::kPasswordRefused),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("ann-account"), std::string::npos) << text;
}

TEST_F(EventHandlerTest, AddressesOfOtherSitesOpenInTheBrowserWhenTheyAreWebAddresses) {
    start();
    events_->post(events::ui_event::OpenInBrowser{"https://other.example/page"});
    events_->post(events::ui_event::OpenInBrowser{"file:///etc/passwd"});
    events_->post(events::ui_event::OpenInBrowser{"http://other.example/"});
    shell_event(platform::shell_event::Woken{});
    EXPECT_EQ(shell_.calls, (Calls{"open_url https://other.example/page", "open_url http://other.example/"}));
}

TEST_F(EventHandlerTest, ExitAndCloseEndTheLoop) {
    start();
    EXPECT_EQ(page("exit"), ControlFlow::Exit);
    EXPECT_EQ(shell_event(platform::shell_event::CloseRequested{}), ControlFlow::Exit);
}

TEST_F(EventHandlerTest, AReplacedLauncherEndsTheLoopForTheNewOne) {
    start();
    EXPECT_FALSE(handler_->launcher_replaced());
    events_->post(events::ui_event::LauncherReplaced{});
    EXPECT_EQ(shell_event(platform::shell_event::Woken{}), ControlFlow::Exit);
    EXPECT_TRUE(handler_->launcher_replaced());
}

TEST_F(EventHandlerTest, MessagesAfterAnExitWaitForNoOne) {
    start();
    events_->post(events::ui_event::PageMessage{"exit"});
    events_->post(events::ui_event::PageMessage{"minimize"});
    EXPECT_EQ(shell_event(platform::shell_event::Woken{}), ControlFlow::Exit);
    EXPECT_TRUE(shell_.calls.empty());
}

TEST_F(EventHandlerTest, ResizesReclipOnlyFramelessWindows) {
    start(launcher_configuration(false));
    shell_event(platform::shell_event::WindowResized{});
    EXPECT_EQ(shell_.calls, Calls{"rounded_region 801 601 32"});

    handler_.reset();
    start(launcher_configuration(true));
    shell_event(platform::shell_event::WindowResized{});
    EXPECT_TRUE(shell_.calls.empty());
}

TEST_F(EventHandlerTest, LoopEndSendsQuitAndJoinsTheWorker) {
    std::atomic<bool> worker_ended{false};
    start(launcher_configuration(), [&worker_ended](patcher::CommandReceiver receiver) {
        return std::thread([&worker_ended, receiver = std::move(receiver)]() mutable {
            while (!receiver.quit_received()) {
                const auto received = receiver.try_receive();
                if (const auto* command = std::get_if<patcher::PatcherCommand>(&received);
                    command && std::holds_alternative<command::Quit>(*command)) {
                    break;
                }
                std::this_thread::yield();
            }
            worker_ended = true;
        });
    });
    shell_event(platform::shell_event::LoopDestroyed{});
    EXPECT_TRUE(worker_ended);
}

}  // namespace
}  // namespace halvern::ui
