// Runs the launcher executable as a player or operator would and checks what it prints and returns.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_writer.hpp"
#include "src/common/product.hpp"
#include "src/ui/console_messages.hpp"
#include "src/ui/window_messages.hpp"
#include "tests/support/local_http_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace console_messages = halvern::ui::console_messages;

// A configuration with every required key, the given patch servers (none by default), and the given
// window title.
std::string minimal_configuration(const std::string& title, const std::string& patch_servers = "[]") {
    return "window: {title: \"" + title + R"(", width: 800, height: 600, resizable: false}
play: {path: a.exe, arguments: []}
setup: {path: b.exe, arguments: []}
web: {index_url: "http://127.0.0.1/", patch_servers: )" +
           patch_servers + R"(}
client: {default_grf_name: data.grf}
patching: {in_place: true, check_integrity: true, create_grf: true}
)";
}

// A patch server on 127.0.0.1 that takes every request and answers none until it is destroyed.
class SilentServer {
public:
    SilentServer() {
        http_.routes().Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            ++requests_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            response.status = 503;
        });
        http_.start();
    }
    ~SilentServer() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        http_.stop();
    }

    std::string as_patch_servers() const {
        return "[{name: silent, plist_url: \"" + http_.url("/plist.txt") + "\", patch_url: \"" +
               http_.url("/data/") + "\"}]";
    }
    bool wait_for_a_request(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return requests_ > 0; });
    }

private:
    halvern::patcher::testing::LocalHttpServer http_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int requests_ = 0;
    bool released_ = false;
};

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("halvern-launcher-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "game");
        // A copy of the launcher in its own game folder, so that its folder holds its configuration.
        launcher_ = root_ / "game" / "Halvern_Launcher";
        fs::copy_file(LAUNCHER_PATH, launcher_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::string slurp(const fs::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // No display: the fatal error box is never shown.
    Outcome run(const std::string& arguments) {
        return run_under("env -u DISPLAY -u WAYLAND_DISPLAY", arguments);
    }

    // A display of its own, on which a box would wait for a click; a launcher still running after the
    // time-out is ended with the status 124.
    Outcome run_with_display(const std::string& arguments) {
        return run_under("xvfb-run -a timeout 20", arguments);
    }

    Outcome run_under(const std::string& runner, const std::string& arguments) {
        const std::string command = "cd '" + root_.string() + "' && " + runner + " '" + launcher_.string() +
                                    "' " + arguments + " >'" + (root_ / "out").string() + "' 2>'" +
                                    (root_ / "err").string() + "'";
        const int raw = std::system(command.c_str());
        return {WEXITSTATUS(raw), slurp(root_ / "out"), slurp(root_ / "err")};
    }

    // The launcher started with one argument and its output going to files, as a child of the test, so
    // that the test can send it signals.
    pid_t start(const std::string& argument, bool interrupt_held = false) {
        // A child that starts with the interrupt held keeps one sent at once pending until its watch
        // takes it, as with a Ctrl-C pressed during start-up.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t held;
        sigemptyset(&held);
        if (interrupt_held) sigaddset(&held, SIGINT);
        posix_spawnattr_setsigmask(&attributes, &held);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (root_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, (root_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const std::string program = launcher_.string();
        char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                                   nullptr};
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return failed == 0 ? pid : -1;
    }

    // The raw wait status of the child, once it ended; a child still running after the limit is killed,
    // which the status then shows.
    static int wait_for_end(pid_t pid, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status;
    }

    void write_configuration(const std::string& text) {
        std::ofstream(root_ / "game" / "Halvern_Launcher.yml") << text;
    }

    fs::path root_;
    fs::path launcher_;
};

TEST_F(LauncherRun, VersionPrintsProgramNameAndVersion) {
    const auto outcome = run("--version");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              std::string(halvern::product::kProgramName) + " " + halvern::product::kVersion + "\n");
}

TEST_F(LauncherRun, HelpDescribesTheOption) {
    const auto outcome = run("--help");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find(halvern::product::kProgramDescription), std::string::npos);
    EXPECT_NE(outcome.out.find("--working-directory"), std::string::npos);
}

TEST_F(LauncherRun, UsageErrorsExitWithOne) {
    EXPECT_EQ(run("unexpected-positional").status, 1);
    EXPECT_EQ(run("--no-such-option").status, 1);
}

TEST_F(LauncherRun, MissingWorkingDirectoryIsReportedOnStandardError) {
    const auto outcome = run("-w '" + (root_ / "missing").string() + "'");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind(
                  "Error: Specified working directory is invalid or inaccessible\n\nCaused by:\n    ", 0),
              0u)
        << outcome.err;
}

// These runs have no display: start-up goes as far as the window, which cannot be created.
const std::string kNoWindow = std::string("Error: ") + halvern::ui::window_messages::kWindowNotCreated +
                              "\n\nCaused by:\n    Cannot open display";

TEST_F(LauncherRun, StartsFromItsOwnFolderWithTheEmbeddedDefault) {
    const auto outcome = run("");
    EXPECT_NE(outcome.out.find("\"Halvern Launcher\""), std::string::npos) << outcome.out;
    // The window build logs that the embedded default, without key, takes unsigned updates.
    EXPECT_NE(outcome.out.find(console_messages::kUnsignedUpdates), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind(kNoWindow, 0), 0u) << outcome.err;
}

TEST_F(LauncherRun, ReadsTheConfigurationBesideItself) {
    write_configuration(minimal_configuration("Operator Title"));
    const auto outcome = run("");
    EXPECT_NE(outcome.out.find("\"Operator Title\""), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind(kNoWindow, 0), 0u) << outcome.err;
}

TEST_F(LauncherRun, BrokenConfigurationEndsWithTheReport) {
    write_configuration("window: {title: x}\n");
    const auto outcome = run("");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind("Error: Invalid configuration\n\nCaused by:\n    ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("missing field `width`"), std::string::npos) << outcome.err;
}

TEST_F(LauncherRun, ConsoleOptionsReportABrokenConfigurationWithoutTheErrorBox) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    write_configuration("window: {title: x}\n");
    for (const std::string options : {"--update", "--apply x.thor"}) {
        const auto outcome = run_with_display(options);
        EXPECT_EQ(outcome.status, 1) << options;
        EXPECT_EQ(outcome.err.rfind("Error: Invalid configuration\n", 0), 0u)
            << options << ": " << outcome.err;
    }
}

const std::string kUnsignedUpdates = std::string(console_messages::kUnsignedUpdates) + "\n";

TEST_F(LauncherRun, ConsoleOptionsSayWhichConfigurationTheyUse) {
    const std::string folder = (root_ / "game").string();
    const std::string embedded =
        fmt::format(console_messages::kUsingEmbeddedConfiguration, "Halvern_Launcher.yml", folder) + "\n";
    const std::string from_file =
        fmt::format(console_messages::kUsingConfigurationFile, "Halvern_Launcher.yml", folder) + "\n";
    EXPECT_EQ(run("--apply missing.thor").out.rfind(embedded, 0), 0u);
    write_configuration(minimal_configuration("t"));
    const auto outcome = run("--update");
    EXPECT_EQ(outcome.out, from_file + kUnsignedUpdates);
    EXPECT_EQ(outcome.status, 1);

    // With a key nothing is said; --apply never says it.
    std::string keyed = minimal_configuration("t");
    keyed.replace(keyed.find("create_grf: true"), 16, "create_grf: true, public_key: a2V5");
    write_configuration(keyed);
    EXPECT_EQ(run("--update").out, from_file);
    write_configuration(minimal_configuration("t"));
    EXPECT_EQ(run("--apply missing.thor").out.find("not signed"), std::string::npos);
}

TEST_F(LauncherRun, ApplyNamesAMissingPatchFile) {
    const std::string missing = (root_ / "missing" / "patch.thor").string();
    const auto outcome = run("--apply '" + missing + "'");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Error: Failed to open the patch '" + missing + "': io error: No such file or directory\n");
}

TEST_F(LauncherRun, WorkingDirectoryOptionChoosesTheConfigurationFolder) {
    fs::create_directories(root_ / "other");
    std::ofstream(root_ / "other" / "Halvern_Launcher.yml") << "patching: [\n";
    const auto outcome = run("--working-directory '" + (root_ / "other").string() + "'");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("Invalid configuration"), std::string::npos) << outcome.err;
}

TEST_F(LauncherRun, ApplyTakesAPatchFileWithoutAWindow) {
    const fs::path patch = root_ / "picked.thor";
    {
        auto writer = archive::thor::ThorWriter::create(patch, {});
        ASSERT_TRUE(writer);
        const std::string content = "patched by hand";
        ASSERT_TRUE(writer->add_content(
            "data\\hand.txt", {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
        ASSERT_TRUE(writer->finish());
    }
    const auto outcome = run("--apply '" + patch.string() + "'");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(fmt::format(console_messages::kPatchApplied, "picked.thor")),
              std::string::npos)
        << outcome.out;
    const auto grf = archive::grf::GrfArchive::open(root_ / "game" / "data.grf");
    ASSERT_TRUE(grf);
    EXPECT_TRUE(grf->get_entry("data\\hand.txt"));
}

TEST_F(LauncherRun, UpdateWithoutServersEndsWithTheError) {
    write_configuration(minimal_configuration("t"));
    const auto outcome = run("--update");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Error: None of the patch servers are available at the moment\n");
}

// Ctrl-C during an update that waits for a server: the first cancels it and the launcher ends with status
// 1; a second one right after quits, still with status 1 rather than dying of the signal.
TEST_F(LauncherRun, InterruptCancelsTheUpdate) {
    for (const int interrupts : {1, 2}) {
        SilentServer server;
        write_configuration(minimal_configuration("t", server.as_patch_servers()));
        const pid_t launcher = start("--update");
        ASSERT_GT(launcher, 0);
        ASSERT_TRUE(server.wait_for_a_request(std::chrono::seconds(30))) << "the launcher asked no server";
        for (int sent = 0; sent < interrupts; ++sent) kill(launcher, SIGINT);
        const int status = wait_for_end(launcher, std::chrono::seconds(30));
        const std::string err = slurp(root_ / "err");
        ASSERT_TRUE(WIFEXITED(status)) << interrupts << ": ended by signal " << WTERMSIG(status) << "\n"
                                       << err;
        EXPECT_EQ(WEXITSTATUS(status), 1) << interrupts;
        EXPECT_EQ(err.rfind(std::string(console_messages::kCancelling) + "\n", 0), 0u)
            << interrupts << ": " << err;
    }
}

// A Ctrl-C pressed while the launcher starts cancels the update that follows instead of being lost.
TEST_F(LauncherRun, InterruptDuringStartUpCancelsTheUpdate) {
    SilentServer server;
    write_configuration(minimal_configuration("t", server.as_patch_servers()));
    const pid_t launcher = start("--update", /*interrupt_held=*/true);
    ASSERT_GT(launcher, 0);
    kill(launcher, SIGINT);
    const int status = wait_for_end(launcher, std::chrono::seconds(30));
    const std::string err = slurp(root_ / "err");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, std::string(console_messages::kCancelling) + "\nError: Patching was canceled\n");
}

// A patch cut off after its header announces an entry table it does not hold; it is refused and the
// archive it names is not created.
TEST_F(LauncherRun, ApplyRefusesACutOffPatch) {
    const fs::path patch = root_ / "cut.thor";
    {
        auto writer = archive::thor::ThorWriter::create(patch, {});
        ASSERT_TRUE(writer);
        const std::string content(5000, 'x');
        ASSERT_TRUE(writer->add_content(
            "data\\cut.txt", {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
        ASSERT_TRUE(writer->finish());
    }
    fs::resize_file(patch, fs::file_size(patch) / 2);
    const auto outcome = run("--apply '" + patch.string() + "'");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("Archive is malformed: the entry table"), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(root_ / "game" / "data.grf"));
}

// The log beside the game tells what ran, from where, with which configuration, and how it ended; the
// console says what it said before.
TEST_F(LauncherRun, LogsItsStartItsWorkAndItsEndBesideTheGame) {
    const std::string missing = (root_ / "missing.thor").string();
    const auto outcome = run("--apply '" + missing + "'");
    EXPECT_EQ(outcome.status, 1);
    const std::string log = slurp(root_ / "game" / "Halvern_Launcher.log");
    for (const std::string& part :
         {std::string(halvern::product::kName) + " " + halvern::product::kVersion + " started",
          "Game folder: " + (root_ / "game").string(),
          "Configuration: the embedded default (" + (root_ / "game" / "Halvern_Launcher.yml").string(),
          "Applying the patch file '" + missing + "': failed: Failed to open the patch '" + missing + "'",
          std::string("The launcher ends with status 1")}) {
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    }
    EXPECT_EQ(outcome.out.find("started"), std::string::npos) << outcome.out;
}

TEST_F(LauncherRun, UpdateAndApplyExcludeEachOther) { EXPECT_EQ(run("--update --apply x.thor").status, 1); }

}  // namespace
