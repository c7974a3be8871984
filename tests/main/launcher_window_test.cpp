// Runs the launcher with its window in the real web engine. A test page served from 127.0.0.1 reports
// what it sees back to the test's server and runs the scripts the test hands it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_writer.hpp"
#include "src/platform/child_process.hpp"
#include "src/ui/window_messages.hpp"
#include "tests/support/child_exit.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/refusing_port.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;

// What the page hears of the setup tool configured with a NUL in its arguments, which cannot start.
const std::string kSetupNotStarted =
    "error " + fmt::format(halvern::ui::window_messages::kProgramNotStarted, "setup.sh",
                           "strings passed to WinAPI cannot contain NULs");
using namespace std::chrono_literals;

// The engine starts slowly under the sanitizers on a busy machine.
constexpr auto kPatience = 120s;

constexpr const char* kTestPage = R"html(<!doctype html>
<html><head><script>
function report(text) { var r = new XMLHttpRequest(); r.open('POST', '/report', false); r.send(String(text)); }
report('first script: launcher ' + typeof window.launcher + ', ipc ' + typeof window.ipc);
function patchingStatusReady() { report('ready'); }
function patchingStatusError(message) { report('error ' + message); }
function patchingStatusDownloading(done, total, speed) { report('downloading ' + done + ' ' + total); }
function patchingStatusInstalling(done, total) { report('installing ' + done + ' ' + total); }
function patchingStatusPatchApplied(name) { report('applied ' + name); }
function patchingStatusCurrentPatch(name, installing) { report('current ' + name + ' ' + installing); }
function notificationInProgress() { report('in progress'); }
function poll() {
  var r = new XMLHttpRequest();
  r.open('GET', '/command');
  r.onload = function() {
    if (r.responseText) { try { eval(r.responseText); } catch (e) { report('exception ' + e); } }
    setTimeout(poll, 50);
  };
  r.onerror = function() { setTimeout(poll, 200); };
  r.send();
}
window.addEventListener('load', function() { report('loaded'); poll(); });
document.addEventListener('mousedown', function(e) { report('pressed ' + e.target.id); });
document.addEventListener('mouseup', function() { report('released'); });
</script><style>
body { margin: 0; height: 100vh; }
#title, #button { position: absolute; top: 100px; width: 120px; height: 40px; }
#title { left: 100px; }
#button { left: 300px; }
</style></head>
<body id="page"><div data-drag="window"><span id="title">Test</span><button id="button">B</button></div></body></html>
)html";

// The operator's page again, with a frame from another site and links to that site placed where the test
// can click them.
std::string framed_test_page(const std::string& other_site) {
    std::string page = kTestPage;
    page.replace(
        page.find("</body>"), 0,
        "<iframe id=\"frame\" style=\"position: absolute; left: 100px; top: 400px\" src=\"" + other_site +
            "/frame.html\"></iframe>" +
            "<a id=\"away\" style=\"position: absolute; left: 100px; top: 300px\" href=\"" + other_site +
            "/foreign.html\">away</a>" +
            "<a id=\"blank\" style=\"position: absolute; left: 300px; top: 300px\" target=\"_blank\" "
            "href=\"" +
            other_site + "/foreign.html?blank\">new</a>");
    return page;
}

// Another site's document tries every way to drive the launcher, then says so. Its reports go to its own
// server, which the test shares.
constexpr const char* kIntruderScript = R"js(
function report(text) { var r = new XMLHttpRequest(); r.open('POST', '/report', false); r.send(String(text)); }
function attempt(name, send) {
  var attempts = [
    function() { window.webkit.messageHandlers.ipc.postMessage(send); },
    function() { window.ipc.postMessage(send); },
    function() { window.external.invoke(send); },
    function() { top.ipc.postMessage(send); },
    function() { top.document.dispatchEvent(new CustomEvent('halvern-ipc', {detail: send})); },
    function() { document.dispatchEvent(new CustomEvent('halvern-ipc', {detail: send})); },
    function() { top.postMessage(send, '*'); }
  ];
  for (var i = 0; i < attempts.length; ++i) { try { attempts[i](); } catch (e) {} }
}
attempt('play', 'play');
attempt('login', JSON.stringify({function: 'login', parameters: {login: 'victim', password: 'x'}}));
attempt('reset', 'reset_cache');
try { window.launcher.play(); window.launcher.login('victim', 'x'); window.launcher.resetCache(); } catch (e) {}
)js";

// A program that writes its arguments, one a line, beside itself.
constexpr const char* kRecordingProgram =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n";

class LauncherWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before any thread of the test starts: the launchers started later inherit these.
        std::string home = (fs::temp_directory_path() / "halvern-window-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(home.data()), nullptr);
        home_ = home;
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        // The web engine and the toolkit keep some allocations until the process ends.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        // The web engine is built without run-time type information: when it drops the last reference to
        // its JavaScript machine (some seconds after a page message), the sanitizer's dynamic type check
        // in the standard library's shared pointer code, inlined into the launcher, cannot see the type.
        const fs::path suppressions = home_ / "undefined-behaviour.supp";
        std::ofstream(suppressions) << "vptr:_Sp_counted_base\n";
        ::setenv("UBSAN_OPTIONS",
                 ("print_stacktrace=1:halt_on_error=1:suppressions=" + suppressions.string()).c_str(), 1);
        // Containers usually refuse the namespaces that the web process sandbox needs.
        ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
        install_recording_browser();
    }
    static void TearDownTestSuite() { fs::remove_all(home_); }

    // The desktop's default handler for web addresses records each address it is asked to open.
    static void install_recording_browser() {
        const fs::path applications = home_ / "data" / "applications";
        fs::create_directories(applications);
        fs::create_directories(home_ / "config");
        const fs::path browser = home_ / "browser.sh";
        std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> '" << (home_ / "opened").string() << "'\n";
        fs::permissions(browser, fs::perms::owner_all);
        std::ofstream(applications / "halvern-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=" << browser.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
        std::ofstream(home_ / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=halvern-test-browser.desktop\n"
               "x-scheme-handler/https=halvern-test-browser.desktop\n";
    }

    void SetUp() override {
        fs::create_directories(game_);
        server_.routes().Get("/index.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kTestPage, "text/html");
        });
        server_.routes().Get("/command", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            if (commands_.empty()) return;
            response.set_content(commands_.front(), "text/javascript");
            commands_.pop_front();
        });
        serve_patches();
        server_.start();
        serve_other_site();
    }

    // The second site on the loopback address: a frame for the operator's page and a page to send the
    // window to, both trying to drive the launcher.
    void serve_other_site() {
        for (auto* server : {&server_, &other_site_}) {
            server->routes().Post("/report", [this](const httplib::Request& request, httplib::Response&) {
                {
                    std::lock_guard lock(mutex_);
                    reports_.push_back(request.body);
                }
                changed_.notify_all();
            });
        }
        server_.routes().Get("/framed.html", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(framed_test_page(other_site_.url("")), "text/html");
        });
        other_site_.routes().Get("/frame.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                std::string("<!doctype html><script>") + kIntruderScript + "report('frame tried');</script>",
                "text/html");
        });
        other_site_.routes().Get("/foreign.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string("<!doctype html><script>") + kIntruderScript +
                                     "report('foreign page tried');</script>",
                                 "text/html");
        });
        other_site_.start();
    }

    void TearDown() override {
        release_download_ = true;
        if (launcher_) {
            launcher_->kill();
            (void)launcher_->wait();
        }
        server_.stop();
        other_site_.stop();
    }

    // One patch, "1.thor", adding data\added.txt; its download can be held back.
    void serve_patches() {
        const fs::path patch = folder_ / "1.thor";
        auto writer = archive::thor::ThorWriter::create(patch, {});
        ASSERT_TRUE(writer);
        const std::string content = "added by the update";
        ASSERT_TRUE(writer->add_content(
            "data\\added.txt", {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
        ASSERT_TRUE(writer->finish());
        std::ifstream file(patch, std::ios::binary);
        patch_bytes_ = std::string(std::istreambuf_iterator<char>(file), {});

        server_.routes().Get("/plist.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("1 1.thor\n", "text/plain");
        });
        server_.routes().Get("/data/1.thor", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(patch_bytes_.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              // The first byte goes at once, the rest once the test lets it.
                                              if (offset > 0) {
                                                  while (hold_download_ && !release_download_)
                                                      std::this_thread::sleep_for(20ms);
                                              }
                                              const std::size_t length =
                                                  offset == 0 ? 1 : patch_bytes_.size() - offset;
                                              return sink.write(patch_bytes_.data() + offset, length);
                                          });
        });
    }

    void write_configuration() {
        std::ofstream(game_ / "Halvern_Launcher.yml")
            << "window: {title: \"Launcher under test\", width: 800, height: 600, resizable: false}\n"
            << "play: {path: game.sh, arguments: [\"-1sak1\", \"two words\"]}\n"
            << "setup: {path: setup.sh, arguments: [\"a\\0b\"]}\n"
            << "web:\n  index_url: \"" << index_url_.value_or(server_.url(index_path_)) << "\"\n"
            << "  patch_servers: [{name: local, plist_url: \"" << server_.url("/plist.txt")
            << "\", patch_url: \"" << server_.url("/data/") << "\"}]\n"
            << "client: {default_grf_name: data.grf}\n"
            << "patching: {in_place: true, check_integrity: true, create_grf: true}\n";
        std::ofstream(game_ / "game.sh") << kRecordingProgram;
        fs::permissions(game_ / "game.sh", fs::perms::owner_all);
    }

    // Starts the launcher on the game folder and waits until the page has loaded.
    void start_launcher() {
        write_configuration();
        auto started = halvern::platform::ChildProcess::start(LAUNCHER_PATH, {"-w", game_.string()});
        ASSERT_TRUE(started) << started.error().full();
        launcher_.emplace(std::move(*started));
        wait_for_report("loaded");
    }

    // Starts the launcher, whose log goes to a file, and waits until it has put the built-in page in place
    // of the operator's for `reason`.
    void start_launcher_on_builtin_page(const std::string& reason) {
        write_configuration();
        auto started = halvern::platform::ChildProcess::start(
            "/bin/sh",
            {"-c", "exec \"$0\" -w \"$1\" >\"$2\" 2>&1", LAUNCHER_PATH, game_.string(), log_.string()});
        ASSERT_TRUE(started) << started.error().full();
        launcher_.emplace(std::move(*started));
        const std::string line = fmt::format(halvern::ui::window_messages::kPageNotLoaded, reason) +
                                 "; the built-in page is shown";
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_file(log_).find(line) != std::string::npos) return;
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "the launcher did not log \"" << line << "\"; its log:\n" << read_file(log_);
    }

    static std::string read_file(const fs::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The launcher on an index address where nothing answers.
    void start_launcher_on_a_refusing_port(const std::string& path) {
        ASSERT_NE(refusing_.port(), 0);
        index_url_ = refusing_.url(path);
        start_launcher_on_builtin_page("Could not connect to 127.0.0.1: Connection refused");
    }

    void run_in_page(const std::string& script) {
        std::lock_guard lock(mutex_);
        commands_.push_back(script);
    }

    // Waits until the page has reported `text` (after the reports already waited for).
    void wait_for_report(const std::string& text) {
        std::unique_lock lock(mutex_);
        const bool seen = changed_.wait_for(lock, kPatience, [&] {
            for (; seen_ < reports_.size(); ++seen_) {
                if (reports_[seen_] == text) return ++seen_, true;
            }
            return false;
        });
        ASSERT_TRUE(seen) << "no report \"" << text << "\"; reports:\n" << all_reports(lock);
    }

    bool reported(const std::string& text) {
        const auto all = reports();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    std::vector<std::string> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    std::string all_reports(std::unique_lock<std::mutex>&) const {
        std::string lines;
        for (const auto& report : reports_) lines += "  " + report + "\n";
        return lines;
    }

    // The launcher's exit status, once it has ended by itself.
    int wait_for_exit() {
        return halvern::testing::wait_for_exit(launcher_, kPatience, [] { return ""; });
    }

    // Waits until the launcher has handled every message the page sent before: the answer to this one
    // comes back through the page.
    void wait_for_earlier_messages() {
        run_in_page("window.launcher.setup()");
        wait_for_report(kSetupNotStarted);
    }

    // Waits until the desktop's default browser has been asked to open `address`.
    static void wait_for_opened(const std::string& address) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream file(home_ / "opened");
            for (std::string line; std::getline(file, line);) {
                if (line == address) return;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the browser was not asked to open " << address;
    }

    static std::string wait_for_file(const fs::path& path) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        return read_file(path);
    }

    // The user's home folders, shared by every launcher of the suite.
    static fs::path home_;
    archive::testing::ScratchFolder folder_;
    fs::path game_ = folder_ / "game";
    halvern::patcher::testing::LocalHttpServer server_;
    halvern::patcher::testing::LocalHttpServer other_site_;
    std::string index_path_ = "/index.html";
    // The index address, when not one of the server's.
    std::optional<std::string> index_url_;
    halvern::patcher::testing::RefusingPort refusing_;
    fs::path log_ = folder_ / "launcher.log";
    std::optional<halvern::platform::ChildProcess> launcher_;
    std::string patch_bytes_;
    std::atomic<bool> hold_download_{false};
    std::atomic<bool> release_download_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> reports_;
    std::size_t seen_ = 0;
    std::deque<std::string> commands_;
};

fs::path LauncherWindow::home_;

// The pointer of the test's display and the launcher's window, driven and seen as a window manager would.
class PointerAndWindow {
public:
    struct Position {
        int x = 0;
        int y = 0;
        bool operator==(const Position&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Position& position) {
            return out << "(" << position.x << ", " << position.y << ")";
        }
    };

    // Finds the launcher's shown window by its title.
    void find_window(const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
            std::istringstream(xdotool("search --onlyvisible --name '^" + title + "$'")) >> window_;
            if (window_.empty()) std::this_thread::sleep_for(50ms);
        }
        ASSERT_FALSE(window_.empty()) << "no window \"" << title << "\"";
    }

    Position window_position() const {
        Position position;
        std::istringstream lines(xdotool("getwindowgeometry --shell " + window_));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("X=")) position.x = std::stoi(line.substr(2));
            if (line.starts_with("Y=")) position.y = std::stoi(line.substr(2));
        }
        return position;
    }

    // Waits up to the test's patience until the window is at `expected`; where it is then.
    Position wait_for_window_at(Position expected) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        Position position = window_position();
        while (position != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            position = window_position();
        }
        return position;
    }

    void press_left_at(int x, int y) const {
        xdotool("mousemove --sync --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
        xdotool("mousedown 1");
    }

    void move_by(int x, int y) const {
        xdotool("mousemove_relative --sync " + std::to_string(x) + " " + std::to_string(y));
    }

    void release_left() const { xdotool("mouseup 1"); }

    // Moves away first: moving with --sync to where the pointer already is waits for a move that never comes.
    void click_at(int x, int y) const {
        xdotool("mousemove --window " + window_ + " " + std::to_string(x + 1) + " " + std::to_string(y + 1));
        press_left_at(x, y);
        release_left();
    }

    // How many colours the window shows, read from the screen.
    int colours_shown() const {
        std::map<std::string, int> geometry;
        std::istringstream lines(xdotool("getwindowgeometry --shell " + window_));
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos)
                geometry[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
        }
        const std::string arguments =
            fmt::format("{} {} {} {}", geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]);
        const auto output = run("/usr/bin/python3 -c '" + std::string(kCountColours) + "' " + arguments);
        return output.empty() ? 0 : std::stoi(output);
    }

private:
    // Counts the distinct colours of a rectangle of the screen (x, y, width, height).
    static constexpr const char* kCountColours = R"py(
import sys, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
x, y, width, height = map(int, sys.argv[1:5])
image = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height)
pixels, channels, stride = image.get_pixels(), image.get_n_channels(), image.get_rowstride()
print(len({bytes(pixels[row * stride + column * channels:row * stride + column * channels + 3])
           for row in range(height) for column in range(width)}))
)py";

    // Runs xdotool on the test's display; what it writes to its standard output.
    static std::string xdotool(const std::string& arguments) { return run("xdotool " + arguments); }

    static std::string run(const std::string& command) {
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
        return output;
    }

    std::string window_;
};

TEST_F(LauncherWindow, LauncherObjectExistsBeforeThePagesFirstScriptAlsoAfterAReload) {
    start_launcher();
    EXPECT_EQ(reports().front(), "first script: launcher object, ipc object");
    run_in_page("location.reload()");
    wait_for_report("first script: launcher object, ipc object");
    wait_for_report("loaded");
    run_in_page("window.launcher.exit()");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_TRUE(fs::is_directory(home_ / "data" / "Halvern Launcher"));
}

TEST_F(LauncherWindow, PressingInsideTheDragAreaMovesTheWindowButPressingAButtonThereDoesNot) {
    start_launcher();
    PointerAndWindow screen;
    ASSERT_NO_FATAL_FAILURE(screen.find_window("Launcher under test"));
    const auto start = screen.window_position();

    // Pressed on the title's middle (the page places it), the window follows the pointer once the
    // launcher has handled the page's message (with no window manager, the toolkit moves it itself).
    screen.press_left_at(160, 120);
    wait_for_report("pressed title");
    wait_for_earlier_messages();
    screen.move_by(60, 40);
    const PointerAndWindow::Position dragged{start.x + 60, start.y + 40};
    EXPECT_EQ(screen.wait_for_window_at(dragged), dragged);
    screen.release_left();

    // Pressed on the button's middle, nothing holds the pointer.
    screen.press_left_at(360, 120);
    wait_for_report("pressed button");
    wait_for_earlier_messages();
    screen.move_by(60, 40);
    screen.release_left();
    // The launcher handles the display's events in order: once the page has seen a later click, the
    // pointer's move has been handled too.
    screen.press_left_at(50, 300);
    screen.release_left();
    wait_for_report("pressed page");
    wait_for_report("released");
    EXPECT_EQ(screen.window_position(), dragged);
}

TEST_F(LauncherWindow, OpenUrlSendsTheObjectMessageAndWebAddressesReachTheDesktop) {
    start_launcher();
    run_in_page(
        "var stringify = JSON.stringify;"
        "JSON.stringify = function(v) { var t = stringify.apply(JSON, arguments); report('sent ' + t); "
        "return t; };"
        "window.launcher.openUrl('x'); report('called');");
    wait_for_report("sent {\"function\":\"open_url\",\"parameters\":{\"url\":\"x\"}}");
    wait_for_report("called");

    const std::string address = server_.url("/opened?from=launcher");
    run_in_page("window.launcher.openUrl('ftp://127.0.0.1/'); window.launcher.openUrl('" + address + "')");
    wait_for_opened(address);
    EXPECT_EQ(wait_for_file(home_ / "opened").find("ftp:"), std::string::npos);
}

TEST_F(LauncherWindow, UpdateReportsItsProgressInOrderAndUpdatesTheArchive) {
    start_launcher();
    run_in_page("window.launcher.startUpdate()");
    wait_for_report("ready");
    std::vector<std::string> statuses;
    for (const auto& report : reports()) {
        if (report != "loaded" && !report.starts_with("first script")) statuses.push_back(report);
    }
    const auto position = [&](const std::string& status) {
        return std::find(statuses.begin(), statuses.end(), status) - statuses.begin();
    };
    EXPECT_TRUE(statuses.front().starts_with("downloading ")) << statuses.front();
    EXPECT_LT(position("current 1.thor false"), position("current 1.thor true"));
    EXPECT_LT(position("current 1.thor true"), position("installing 1 1"));
    EXPECT_EQ(statuses.back(), "ready");

    const auto grf = archive::grf::GrfArchive::open(game_ / "data.grf");
    ASSERT_TRUE(grf);
    EXPECT_TRUE(grf->get_entry("data\\added.txt"));
    run_in_page("window.launcher.exit()");
    EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(LauncherWindow, UpdateRequestsWhilePatchingOnlyNotifyAndExitWaitsForTheWorker) {
    hold_download_ = true;
    start_launcher();
    run_in_page("window.launcher.startUpdate()");
    wait_for_report("current 1.thor false");
    run_in_page("window.launcher.startUpdate()");
    wait_for_report("in progress");
    run_in_page("window.launcher.exit()");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(reports().back(), "in progress");
    const auto grf = archive::grf::GrfArchive::open(game_ / "data.grf");
    EXPECT_FALSE(grf && grf->get_entry("data\\added.txt"));
}

TEST_F(LauncherWindow, PlayStartsTheGameWithTheConfiguredArgumentsAndEnds) {
    start_launcher();
    run_in_page("window.launcher.play()");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(wait_for_file(game_ / "game.sh.args"), "-1sak1\ntwo\nwords\n");
}

TEST_F(LauncherWindow, LoginPassesPasswordLoginServerAndTheArguments) {
    start_launcher();
    run_in_page("window.launcher.login('ann', 'secret')");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(wait_for_file(game_ / "game.sh.args"), "-t:secret\nann\nserver\n-1sak1\ntwo\nwords\n");
}

TEST_F(LauncherWindow, ALoginWithASpaceStartsNothingAndTheDialogSaysWhy) {
    start_launcher();
    run_in_page(
        "window.launcher.login('victim -extra_flag --another', 'x');"
        "window.launcher.login('ann', 'pass word')");
    wait_for_earlier_messages();
    PointerAndWindow screen;
    ASSERT_NO_FATAL_FAILURE(screen.find_window("Halvern Launcher"));
    run_in_page("window.launcher.exit()");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_FALSE(fs::exists(game_ / "game.sh.args"));
}

TEST_F(LauncherWindow, ProgramsWhoseStartCannotBeFormedAreReportedToThePage) {
    start_launcher();
    run_in_page("window.launcher.setup()");
    wait_for_report(kSetupNotStarted);
    run_in_page(
        "window.external.invoke('nonsense'); window.ipc.postMessage('{\"function\":1}'); report('sent')");
    wait_for_report("sent");
    run_in_page("window.external.invoke('exit')");
    EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(LauncherWindow, AFrameOfAnotherSiteCannotDriveTheLauncherButTheOperatorsPageStillDoes) {
    const fs::path cache = game_ / "Halvern_Launcher.dat";
    fs::create_directories(game_);
    std::ofstream(cache) << R"({"last_patch_index":1})";
    index_path_ = "/framed.html";
    start_launcher();
    // The operator's page has loaded only after its frame.
    EXPECT_TRUE(reported("frame tried"));
    wait_for_earlier_messages();
    EXPECT_FALSE(fs::exists(game_ / "game.sh.args"));
    EXPECT_TRUE(fs::exists(cache));

    run_in_page("window.launcher.resetCache()");
    wait_for_earlier_messages();
    EXPECT_FALSE(fs::exists(cache));
    run_in_page("window.launcher.play()");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(wait_for_file(game_ / "game.sh.args"), "-1sak1\ntwo\nwords\n");
}

TEST_F(LauncherWindow, AddressesOfAnotherSiteOpenInTheBrowserAndTheOperatorsPageStays) {
    index_path_ = "/framed.html";
    start_launcher();
    EXPECT_TRUE(reported("frame tried"));
    PointerAndWindow screen;
    ASSERT_NO_FATAL_FAILURE(screen.find_window("Launcher under test"));
    const std::string foreign = other_site_.url("/foreign.html");
    screen.press_left_at(110, 305);
    screen.release_left();
    wait_for_opened(foreign);
    screen.press_left_at(310, 305);
    screen.release_left();
    wait_for_opened(foreign + "?blank");
    run_in_page("location.href = '" + foreign + "?script'");
    wait_for_opened(foreign + "?script");

    // Still the operator's page, heard as before; the other site's page never ran.
    wait_for_earlier_messages();
    EXPECT_FALSE(reported("foreign page tried"));
    run_in_page("window.launcher.play()");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(wait_for_file(game_ / "game.sh.args"), "-1sak1\ntwo\nwords\n");
}

// Where the built-in page puts its buttons, from the window's top left corner.
namespace builtin_page {
constexpr int kButtonsY = 158;
constexpr int kRetryX = 72;
constexpr int kUpdateX = 180;
constexpr int kPlayX = 396;
constexpr int kExitX = 612;
}  // namespace builtin_page

TEST_F(LauncherWindow, AClosedPortShowsTheBuiltinPageWhoseButtonsUpdateAndExit) {
    ASSERT_NO_FATAL_FAILURE(start_launcher_on_a_refusing_port("/index.html#update"));
    PointerAndWindow screen;
    ASSERT_NO_FATAL_FAILURE(screen.find_window("Launcher under test"));
    // Painted, not blank: its text and buttons show in several colours (the engine may paint a moment later).
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (screen.colours_shown() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_GE(screen.colours_shown(), 3);

    // Its Update reaches the worker through the bridge, and the patch is applied.
    screen.click_at(builtin_page::kUpdateX, builtin_page::kButtonsY);
    EXPECT_EQ(wait_for_file(game_ / "Halvern_Launcher.dat"), R"({"last_patch_index":1})");
    screen.click_at(builtin_page::kExitX, builtin_page::kButtonsY);
    EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(LauncherWindow, PlayFromTheBuiltinPageStartsTheGame) {
    ASSERT_NO_FATAL_FAILURE(start_launcher_on_a_refusing_port("/index.html"));
    PointerAndWindow screen;
    ASSERT_NO_FATAL_FAILURE(screen.find_window("Launcher under test"));
    screen.click_at(builtin_page::kPlayX, builtin_page::kButtonsY);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(wait_for_file(game_ / "game.sh.args"), "-1sak1\ntwo\nwords\n");
}

TEST_F(LauncherWindow, AnErrorStatusShowsTheBuiltinPageAndRetryLoadsTheOperatorsPageOnceItIsUp) {
    std::atomic<bool> page_up{false};
    server_.routes().Get("/flaky.html", [&page_up](const httplib::Request&, httplib::Response& response) {
        if (page_up) return response.set_content(kTestPage, "text/html");
        response.status = 500;
        response.set_content("<!doctype html><script>report('error page ran')</script>", "text/html");
    });
    index_path_ = "/flaky.html";
    ASSERT_NO_FATAL_FAILURE(start_launcher_on_builtin_page("the server answered with HTTP status 500"));
    PointerAndWindow screen;
    ASSERT_NO_FATAL_FAILURE(screen.find_window("Launcher under test"));

    // Retry while the page is still down shows the built-in page again.
    screen.click_at(builtin_page::kRetryX, builtin_page::kButtonsY);
    const std::string shown_twice = "HTTP status 500; the built-in page is shown";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto log = read_file(log_);
        if (log.find(shown_twice) != log.rfind(shown_twice)) break;
        std::this_thread::sleep_for(50ms);
    }
    const auto log = read_file(log_);
    EXPECT_NE(log.find(shown_twice), log.rfind(shown_twice)) << log;

    page_up = true;
    screen.click_at(builtin_page::kRetryX, builtin_page::kButtonsY);
    wait_for_report("loaded");
    EXPECT_FALSE(reported("error page ran"));
    run_in_page("window.launcher.exit()");
    EXPECT_EQ(wait_for_exit(), 0);
}

}  // namespace
