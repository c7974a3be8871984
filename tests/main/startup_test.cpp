// Runs the launcher executable as a player or operator would and checks what it prints and returns.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Serves a patch list of one patch, 1.thor, whose bytes come in three pieces 1.5 s apart: the download
// reports its progress twice.
class SlowPatchServer {
public:
    explicit SlowPatchServer(const fs::path& folder) {
        const fs::path patch = folder / "1.thor";
        {
            auto writer = archive::thor::ThorWriter::create(patch, {});
            const std::string content = "added by the update";
            if (!writer ||
                !writer->add_content(
                    "data\\added.txt",
                    {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}) ||
                !writer->finish()) {
                ADD_FAILURE() << "the patch could not be written";
            }
        }
        std::ifstream file(patch, std::ios::binary);
        patch_bytes_ = std::string(std::istreambuf_iterator<char>(file), {});
        http_.routes().Get("/plist.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("1 1.thor\n", "text/plain");
        });
        http_.routes().Get("/data/1.thor", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                patch_bytes_.size(), "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    const std::size_t half = patch_bytes_.size() / 2;
                    const std::size_t end = offset == 0 ? 1 : offset < half ? half : patch_bytes_.size();
                    return sink.write(patch_bytes_.data() + offset, end - offset);
                });
        });
        http_.start();
    }

    std::string as_patch_servers() const {
        return "[{name: slow, plist_url: \"" + http_.url("/plist.txt") + "\", patch_url: \"" +
               http_.url("/data/") + "\"}]";
    }
    std::size_t patch_size() const { return patch_bytes_.size(); }

private:
    std::string patch_bytes_;
    halvern::patcher::testing::LocalHttpServer http_;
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

    // The launcher started with one argument and its output going to files (standard output to `terminal`
    // when given), as a child of the test, so that the test can send it signals.
    pid_t start(const std::string& argument, bool interrupt_held = false,
                std::optional<int> terminal = std::nullopt) {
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
        if (terminal) {
            posix_spawn_file_actions_adddup2(&actions, *terminal, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, (root_ / "out").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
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

    // The launcher run with its standard output on a pseudo-terminal in raw mode (so that the bytes read
    // are the bytes written) and its standard error going to a file; a launcher still running after a
    // minute is killed.
    Outcome run_on_terminal(const std::string& argument) {
        int terminal = -1;
        int child_side = -1;
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&terminal, &child_side, nullptr, &raw, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return {-1, "", ""};
        }
        // The launcher gets the terminal as its standard output only.
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        fcntl(child_side, F_SETFD, FD_CLOEXEC);
        const pid_t pid = start(argument, false, child_side);
        close(child_side);
        std::string drawn;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Reading ends once the launcher has gone and closed its side.
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{terminal, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0) break;
            drawn.append(buffer, static_cast<std::size_t>(got));
        }
        close(terminal);
        const int status = pid > 0 ? wait_for_end(pid, std::chrono::seconds(5)) : -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, drawn, slurp(root_ / "err")};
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

// On a terminal the download's progress is one line redrawn in place, ended before the next output.
TEST_F(LauncherRun, UpdateOnATerminalRedrawsOneProgressLine) {
    SlowPatchServer server(root_);
    write_configuration(minimal_configuration("t", server.as_patch_servers()));
    const auto outcome = run_on_terminal("--update");
    ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
    const std::string start = kUnsignedUpdates;
    ASSERT_NE(outcome.out.find(start), std::string::npos) << outcome.out;
    const std::string drawn = outcome.out.substr(outcome.out.find(start) + start.size());
    // The worker's first report, then one for each of the two late pieces.
    const std::string first = "\r[                    ] 0 of 0 B, 0 B/s";
    EXPECT_EQ(drawn.rfind(first, 0), 0u) << drawn;
    const std::size_t line_end = drawn.find('\n');
    ASSERT_NE(line_end, std::string::npos) << drawn;
    const std::string progress = drawn.substr(0, line_end);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), '\r'), 3) << progress;
    const std::string last = progress.substr(progress.rfind('\r') + 1);
    const std::string size = std::to_string(server.patch_size());
    EXPECT_EQ(last.rfind("[####################] " + size + " of " + size + " B, ", 0), 0u) << last;
    EXPECT_EQ(last.find("left"), std::string::npos) << last;
    EXPECT_EQ(drawn.substr(line_end + 1), fmt::format(console_messages::kInstallProgress, 0, 1) + "\n" +
                                              fmt::format(console_messages::kInstallingPatch, "1.thor") +
                                              "\n" + fmt::format(console_messages::kInstallProgress, 1, 1) +
                                              "\n" + console_messages::kUpToDate + "\n");
    EXPECT_EQ(outcome.err, "");
}

// Elsewhere every report is a line of its own, as before.
TEST_F(LauncherRun, UpdateIntoAFilePrintsEveryReportOnALine) {
    SlowPatchServer server(root_);
    write_configuration(minimal_configuration("t", server.as_patch_servers()));
    const auto outcome = run("--update");
    ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
    const std::string from_file = fmt::format(console_messages::kUsingConfigurationFile,
                                              "Halvern_Launcher.yml", (root_ / "game").string()) +
                                  "\n" + kUnsignedUpdates;
    ASSERT_EQ(outcome.out.rfind(from_file, 0), 0u) << outcome.out;
    std::istringstream lines(outcome.out.substr(from_file.size()));
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);) shown.push_back(line);
    const std::string download_progress_start = fmt::format(console_messages::kDownloadProgress, 0, 1, "");
    ASSERT_EQ(shown.size(), 8u) << outcome.out;
    EXPECT_EQ(shown[0], fmt::format(console_messages::kDownloadProgress, 0, 1, "0 B/s"));
    EXPECT_EQ(shown[1], fmt::format(console_messages::kDownloadingPatch, "1.thor"));
    for (const std::size_t report : {2, 3}) EXPECT_EQ(shown[report].rfind(download_progress_start, 0), 0u);
    EXPECT_EQ(shown[4], fmt::format(console_messages::kInstallProgress, 0, 1));
    EXPECT_EQ(shown[7], console_messages::kUpToDate);
    EXPECT_EQ(outcome.out.find('\r'), std::string::npos);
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

// A patch list whose second patch replaces the launcher's own executable with a small script, which notes
// each start with its arguments in "started" beside the game folder.
class SelfUpdate : public LauncherRun {
protected:
    void SetUp() override {
        LauncherRun::SetUp();
        // Lines past "exit" are never read: they only make the file large enough for its writing to take a
        // moment that kills can hit.
        new_launcher_ = "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + (root_ / "started").string() + "'\nexit 0\n";
        for (int line = 0; line < 200000; ++line) new_launcher_ += "# the new launcher\n";
        patches_["1_notes.thor"] = loose_patch("notes.txt", "patched notes");
        patches_["2_launcher.thor"] = loose_patch("Halvern_Launcher", new_launcher_);
        server_.routes().Get("/plist.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("1 1_notes.thor\n2 2_launcher.thor\n", "text/plain");
        });
        server_.routes().Get("/data/(.*)",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 const auto patch = patches_.find(request.matches[1].str());
                                 if (patch == patches_.end()) {
                                     response.status = 404;
                                     return;
                                 }
                                 response.set_content(patch->second, "application/octet-stream");
                             });
        server_.start();
        write_configuration(minimal_configuration("t", "[{name: local, plist_url: \"" +
                                                           server_.url("/plist.txt") + "\", patch_url: \"" +
                                                           server_.url("/data/") + "\"}]"));
    }

    std::string loose_patch(const std::string& name, const std::string& content) {
        const fs::path path = root_ / "patch.thor";
        archive::thor::ThorWriterOptions options;
        options.use_grf_merging = false;
        auto writer = archive::thor::ThorWriter::create(path, options);
        EXPECT_TRUE(writer);
        EXPECT_TRUE(writer->add_content(
            name, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
        EXPECT_TRUE(writer->finish());
        return slurp(path);
    }

    // The launcher's file as it was when the test began, or the new one; anything else is described.
    std::string launcher_state() {
        std::error_code missing;
        const auto size = fs::file_size(launcher_, missing);
        if (missing) return "missing";
        if (size == fs::file_size(LAUNCHER_PATH)) return "old";
        if (size == new_launcher_.size() && slurp(launcher_) == new_launcher_) return "new";
        return std::to_string(size) + " bytes";
    }

    fs::path cache() const { return root_ / "game" / "Halvern_Launcher.dat"; }

    halvern::patcher::testing::LocalHttpServer server_;
    std::map<std::string, std::string> patches_;
    std::string new_launcher_;
};

TEST_F(SelfUpdate, TheUpdatedLauncherTakesOverWithTheSameArguments) {
    const std::string arguments = "--update --working-directory " + (root_ / "game").string();
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(console_messages::kUpToDate), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(console_messages::kLauncherReplaced), std::string::npos) << outcome.out;
    EXPECT_EQ(launcher_state(), "new");
    EXPECT_EQ(slurp(root_ / "started"), arguments + "\n");
    EXPECT_EQ(slurp(cache()), R"({"last_patch_index":2})");
    EXPECT_EQ(slurp(root_ / "game" / "notes.txt"), "patched notes");

    // The launcher the operator ships starts next: it removes the file set aside and finds nothing to do.
    fs::remove(launcher_);
    fs::copy_file(LAUNCHER_PATH, launcher_);
    ASSERT_TRUE(fs::exists(root_ / "game" / "Halvern_Launcher.old"));
    const auto next = run("--update");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find(console_messages::kUpToDate), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find(console_messages::kLauncherReplaced), std::string::npos) << next.out;
    EXPECT_FALSE(fs::exists(root_ / "game" / "Halvern_Launcher.old"));
    EXPECT_EQ(slurp(root_ / "started"), arguments + "\n");
    EXPECT_EQ(slurp(cache()), R"({"last_patch_index":2})");
}

// Killed at moments spread over an update, the launcher leaves at its name a file that starts: the old
// launcher or the new one.
TEST_F(SelfUpdate, AKillDuringTheUpdateLeavesALauncherThatStarts) {
    const auto reset = [&] {
        fs::remove(launcher_);
        fs::copy_file(LAUNCHER_PATH, launcher_);
        for (const char* left : {"Halvern_Launcher.dat", "Halvern_Launcher.old", "notes.txt"})
            fs::remove(root_ / "game" / left);
    };
    const auto started = std::chrono::steady_clock::now();
    const pid_t undisturbed = start("--update");
    ASSERT_GT(undisturbed, 0);
    const int status = wait_for_end(undisturbed, std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(root_ / "err");
    const auto span = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(launcher_state(), "new");

    constexpr int kKills = 10;
    std::map<std::string, int> seen;
    for (int i = 0; i < kKills; ++i) {
        reset();
        const pid_t victim = start("--update");
        ASSERT_GT(victim, 0);
        std::this_thread::sleep_for(span * (i + 1) / (kKills + 1));
        kill(victim, SIGKILL);
        wait_for_end(victim, std::chrono::seconds(60));
        const std::string state = launcher_state();
        ASSERT_TRUE(state == "old" || state == "new") << "kill " << i << " left " << state;
        ++seen[state];
        const std::string version = "'" + launcher_.string() + "' --version >/dev/null 2>&1";
        EXPECT_EQ(std::system(version.c_str()), 0) << "kill " << i << " left a launcher that does not start";
    }
    for (const auto& [state, count] : seen)
        std::cout << "kills leaving the " << state << " launcher: " << count << '\n';
}

}  // namespace
