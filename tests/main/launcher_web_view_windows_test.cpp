// The Windows launcher's web view host under Wine, which has no WebView2 runtime: a copy of the launcher
// runs beside the stand-in WebView2Loader.dll of stand_in_webview2/, which records every call the host
// makes on its slots and plays the events each test gives it (page messages, navigations, the outcome of
// the environment's creation). The launcher runs on a scratch game folder against a patch server of the
// test on 127.0.0.1.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/common/product.hpp"
#include "src/common/utf8_path.hpp"
#include "src/platform/child_process.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/temporary_directory.hpp"
#include "src/ui/initialization_script.hpp"
#include "src/ui/window_messages.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/child_exit.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using halvern::common::utf8_of;

constexpr auto kPatience = 120s;
constexpr const char* kBrowserArguments =
    "--autoplay-policy=no-user-gesture-required --disable-features=msWebOOUI,msPdfOOUI";
constexpr const char* kNoInterface = "0x80004002";
constexpr const char* kController2 = "{c979903e-d4ca-4228-92eb-47ee3fa96eab}";

// One line of the stand-in's record: its tab-separated fields, unescaped.
using Line = std::vector<std::string>;

std::string unescaped(const std::string& field) {
    std::string text;
    for (std::size_t index = 0; index < field.size(); ++index) {
        if (field[index] != '\\' || index + 1 == field.size()) {
            text += field[index];
            continue;
        }
        const char escape = field[++index];
        text += escape == 'n' ? '\n' : escape == 't' ? '\t' : escape == 'r' ? '\r' : escape;
    }
    return text;
}

std::vector<Line> read_record(const fs::path& path) {
    std::vector<Line> lines;
    std::ifstream file(path, std::ios::binary);
    for (std::string text; std::getline(file, text);) {
        Line line;
        std::size_t start = 0;
        for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
            line.push_back(unescaped(text.substr(start, tab - start)));
        line.push_back(unescaped(text.substr(start)));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string joined(const Line& line) {
    std::string text;
    for (const auto& field : line) text += (text.empty() ? "" : " | ") + field;
    return text;
}

bool starts_with(const Line& line, const Line& prefix) {
    return line.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), line.begin());
}

// Where the first line that starts with `prefix` is; the record's end when none does.
std::size_t index_of(const std::vector<Line>& lines, const Line& prefix) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const Line& line) { return starts_with(line, prefix); }) -
           lines.begin();
}

// The first line that starts with `prefix`; nothing when none does.
Line first(const std::vector<Line>& lines, const Line& prefix) {
    const auto index = index_of(lines, prefix);
    return index < lines.size() ? lines[index] : Line{};
}

std::vector<Line> lines_starting(const std::vector<Line>& lines, const Line& prefix) {
    std::vector<Line> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const Line& line) { return starts_with(line, prefix); });
    return found;
}

// A call of the launcher on the stand-in: interface, slot number, method.
Line call(const std::string& interface, int slot, const std::string& method) {
    return {"call", interface, std::to_string(slot), method};
}

// What holds for every run: no slot reached that the stand-in does not give for its call, no call on a
// released object or from another thread; every handler and options object the stand-in held had no
// other reference left when it let go; and at unload every object the stand-in handed out was released.
void expect_sound(const std::vector<Line>& lines) {
    for (const auto& line : lines) {
        EXPECT_NE(line[0], "fault") << joined(line);
        if (line[0] == "dropped") {
            EXPECT_EQ(line.back(), "left 0") << joined(line);
        }
        if (line[0] == "exit" && line.size() == 4) {
            EXPECT_EQ(line[3], "references 0") << joined(line);
        }
        if (line[0] == "exit") {
            EXPECT_NE(line[1], "handler still held") << joined(line);
        }
    }
    EXPECT_LT(index_of(lines, {"exit", "unloaded"}), lines.size()) << "the stand-in was not unloaded";
}

// The text of the launcher's message box (captioned with the product's name) once it shows, which is then
// answered with OK.
std::optional<std::string> answer_message_box() {
    const std::wstring caption = halvern::common::path_from_utf8(halvern::product::kName).wstring();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        const HWND box = FindWindowW(L"#32770", caption.c_str());
        if (box != nullptr && IsWindowVisible(box)) {
            std::string text;
            EnumChildWindows(
                box,
                [](HWND child, LPARAM found) -> BOOL {
                    wchar_t class_name[16] = L"";
                    wchar_t words[1024] = L"";
                    GetClassNameW(child, class_name, 16);
                    GetWindowTextW(child, words, 1024);
                    if (lstrcmpiW(class_name, L"Static") == 0 && words[0] != L'\0')
                        *reinterpret_cast<std::string*>(found) += utf8_of(fs::path(words));
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&text));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return text;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

class LauncherWebView : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game_);
        fs::create_directories(local_);
        serve_patch();
        server_.start();
        // Inherited by the launcher: the stand-in's record and events, and the base of the data folder.
        environment_.set("LOCALAPPDATA", utf8_of(local_));
        environment_.set("STAND_IN_WEBVIEW2_RECORD", utf8_of(record_));
        environment_.set("STAND_IN_WEBVIEW2_EVENTS", utf8_of(events_));
    }

    void TearDown() override {
        if (launcher_) {
            launcher_->kill();
            (void)launcher_->wait();
        }
        server_.stop();
    }

    // One patch, "1.thor", adding data\added.txt to the game's archive.
    void serve_patch() {
        const fs::path patch = folder_ / "1.thor";
        ASSERT_NO_FATAL_FAILURE(
            halvern::patcher::testing::write_thor(patch, {{{"data\\added.txt", "added"}}}));
        patch_bytes_ = archive::testing::read_file(patch);
        server_.routes().Get("/plist.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("1 1.thor\n", "text/plain");
        });
        server_.routes().Get("/data/1.thor", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(patch_bytes_, "application/octet-stream");
        });
    }

    // Starts the launcher's copy beside the stand-in on the game folder, the stand-in playing `events`.
    void start(const std::vector<std::string>& events, bool transparent = false) {
        std::ofstream(game_ / "Halvern_Launcher.yml")
            << "window: {title: \"Launcher under test\", width: 800, height: 600, resizable: false, "
            << "transparent: " << (transparent ? "true" : "false") << "}\n"
            << "web:\n  index_url: \"" << index_url_ << "\"\n"
            << "  patch_servers: [{name: local, plist_url: \"" << server_.url("/plist.txt")
            << "\", patch_url: \"" << server_.url("/data/") << "\"}]\n"
            << "play: {path: game.exe, arguments: []}\nsetup: {path: setup.exe, arguments: []}\n"
            << "client: {default_grf_name: data.grf}\n"
            << "patching: {in_place: true, check_integrity: true, create_grf: true}\n";
        std::ofstream file(events_, std::ios::binary);
        for (const auto& event : events) file << event << "\n";
        file.close();
        const auto tests = halvern::platform::executable_path();
        ASSERT_TRUE(tests);
        auto started = halvern::platform::ChildProcess::start(
            tests->parent_path() / "stand_in" / "Halvern_Launcher.exe", {"-w", utf8_of(game_)});
        ASSERT_TRUE(started) << started.error().full();
        launcher_.emplace(std::move(*started));
    }

    // The launcher's exit status once it has ended by itself.
    int wait_for_exit() {
        return halvern::testing::wait_for_exit(
            launcher_, kPatience, [this] { return "; the launcher's record:\n" + record_text(); });
    }

    std::vector<Line> record() const { return read_record(record_); }
    std::string record_text() const { return archive::testing::read_file(record_); }

    // A page message of the operator's start page.
    std::string message(const std::string& text) const { return "message\t" + index_url_ + "\t" + text; }

    archive::testing::ScratchFolder folder_;
    fs::path game_ = folder_ / "game";
    fs::path local_ = folder_ / "local";
    fs::path record_ = folder_ / "record.txt";
    fs::path events_ = folder_ / "events.txt";
    halvern::patcher::testing::LocalHttpServer server_;
    std::string index_url_ = server_.url("/index.html");
    std::string patch_bytes_;
    halvern::webview2::testing::ScopedEnvironment environment_;
    std::optional<halvern::platform::ChildProcess> launcher_;
};

TEST_F(LauncherWebView, CreatesTheWebViewAsTheRuntimeExpectsAndClosesItOnExit) {
    start({message("minimize"), message("exit")});
    EXPECT_EQ(wait_for_exit(), 0);
    const auto lines = record();
    SCOPED_TRACE(record_text());
    expect_sound(lines);

    const Line environment =
        first(lines, {"call", "WebView2Loader", "-", "CreateCoreWebView2EnvironmentWithOptions"});
    ASSERT_EQ(environment.size(), 7u);
    EXPECT_EQ(environment[4], "<null>");  // the loader's own search finds the runtime
    EXPECT_EQ(environment[5], utf8_of(local_ / "Halvern Launcher" / "WebView2_Win7"));
    EXPECT_EQ(environment[6], "options");

    // The options object, as the runtime queries it.
    const auto asked = [&](const std::string& slot, const std::string& what) {
        const Line line = first(lines, {"asked", "ICoreWebView2EnvironmentOptions", slot, what});
        return line.empty() ? line : Line(line.begin() + 4, line.end());
    };
    EXPECT_EQ(asked("0", "QueryInterface IUnknown"), (Line{"0x00000000", "an object"}));
    EXPECT_EQ(asked("0", "QueryInterface Options"), (Line{"0x00000000", "an object"}));
    EXPECT_EQ(asked("0", "QueryInterface Options2"), (Line{kNoInterface, "null"}));
    EXPECT_EQ(asked("3", "get_AdditionalBrowserArguments"), (Line{"0x00000000", kBrowserArguments}));
    EXPECT_EQ(std::string(kBrowserArguments).size(), 81u);
    EXPECT_EQ(asked("5", "get_Language"), (Line{"0x00000000", "<null>"}));
    EXPECT_EQ(asked("7", "get_TargetCompatibleBrowserVersion"), (Line{"0x00000000", "105.0.1343.22"}));
    EXPECT_EQ(asked("9", "get_AllowSingleSignOnUsingOSPrimaryAccount"), (Line{"0x00000000", "0"}));

    // The controller on the launcher's window, filling its client area and shown.
    EXPECT_EQ(first(lines, call("ICoreWebView2Environment", 3, "CreateCoreWebView2Controller")),
              (Line{"call", "ICoreWebView2Environment", "3", "CreateCoreWebView2Controller", "parent window",
                    "title Launcher under test"}));
    const auto bounds = lines_starting(lines, call("ICoreWebView2Controller", 6, "put_Bounds"));
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.front()[4], "0 0 800 600");
    for (const auto& line : bounds) EXPECT_EQ("client " + line[4], line[5]);
    // Shown with the window, and hidden while the window is minimized, where it gets no window messages.
    const auto visibility = lines_starting(lines, call("ICoreWebView2Controller", 4, "put_IsVisible"));
    ASSERT_EQ(visibility.size(), 2u);
    EXPECT_EQ(visibility[0][4], "1");
    EXPECT_EQ(visibility[1][4], "0");
    EXPECT_LT(index_of(lines, {"event", "WebMessageReceived", index_url_, "minimize", "handlers 1"}),
              index_of(lines, visibility[1]));
    EXPECT_EQ(index_of(lines, call("ICoreWebView2Controller", 27, "put_DefaultBackgroundColor")),
              lines.size());

    // The initialization script, byte for byte, registered (completion included) before the navigation,
    // which goes to the start address and is let through.
    const auto scripts =
        lines_starting(lines, call("ICoreWebView2", 27, "AddScriptToExecuteOnDocumentCreated"));
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[1][4], "1318");
    EXPECT_EQ(scripts[1][5], halvern::ui::kInitializationScript);
    const auto navigate = index_of(lines, call("ICoreWebView2", 5, "Navigate"));
    ASSERT_LT(navigate, lines.size());
    EXPECT_EQ(lines[navigate][4], index_url_);
    EXPECT_LT(index_of(lines, {"completes", "AddScriptToExecuteOnDocumentCreated", "script-2"}), navigate);
    EXPECT_LT(index_of(lines, {"event", "NavigationStarting", index_url_, "handlers 1", "cancel 0"}),
              lines.size());

    // `exit`: the page's message reached the launcher, which closed the web view, after letting go of its
    // handlers, and called nothing more.
    const auto exit = index_of(lines, {"event", "WebMessageReceived", index_url_, "exit", "handlers 1"});
    const auto close = index_of(lines, call("ICoreWebView2Controller", 24, "Close"));
    ASSERT_LT(close, lines.size());
    EXPECT_LT(exit, close);
    EXPECT_LT(index_of(lines, {"dropped", "WebMessageReceived"}), close);
    for (std::size_t index = close + 1; index < lines.size(); ++index)
        EXPECT_NE(lines[index][0], "call") << joined(lines[index]);
}

TEST_F(LauncherWebView, WithoutLocalAppDataTheDataFolderIsInTheTemporaryFolder) {
    environment_.unset("LOCALAPPDATA");
    const auto temporary = halvern::platform::temp_directory();
    ASSERT_TRUE(temporary);
    start({message("exit")});
    EXPECT_EQ(wait_for_exit(), 0);
    const auto lines = record();
    SCOPED_TRACE(record_text());
    expect_sound(lines);
    const Line environment =
        first(lines, {"call", "WebView2Loader", "-", "CreateCoreWebView2EnvironmentWithOptions"});
    ASSERT_EQ(environment.size(), 7u);
    EXPECT_EQ(environment[5], utf8_of(*temporary / "Halvern Launcher" / "WebView2_Win7"));
}

// Transparency asks the second controller interface for a transparent background; a runtime without that
// interface (Windows 7's refusal is the same to the launcher) leaves the page on its default background.
TEST_F(LauncherWebView, TransparencySetsTheBackgroundColourWhereTheRuntimeHasTheSecondController) {
    struct Case {
        bool controller2;
        std::string query_result;
        std::size_t colours;
    };
    for (const Case& test : {Case{true, "0x00000000", 1}, Case{false, kNoInterface, 0}}) {
        SCOPED_TRACE(test.controller2);
        fs::remove(record_);
        std::vector<std::string> events{message("exit")};
        if (!test.controller2) events.insert(events.begin(), "no-controller2");
        start(events, true);
        EXPECT_EQ(wait_for_exit(), 0);
        const auto lines = record();
        SCOPED_TRACE(record_text());
        expect_sound(lines);
        const auto query =
            index_of(lines, {"call", "ICoreWebView2Controller", "0", "QueryInterface", kController2});
        ASSERT_LT(query, lines.size());
        const auto colours =
            lines_starting(lines, call("ICoreWebView2Controller", 27, "put_DefaultBackgroundColor"));
        ASSERT_EQ(colours.size(), test.colours);
        if (!colours.empty()) {
            EXPECT_EQ(colours[0][4], "0 0 0 0");  // alpha, red, green, blue
        }
        EXPECT_LT(index_of(lines, call("ICoreWebView2Controller", 24, "Close")), lines.size());
    }
}

TEST_F(LauncherWebView, AnUpdateFromThePageReportsItsStatusThroughScriptsInOrder) {
    start({message("start_update"), "await-script\tpatchingStatusReady()", message("exit")});
    EXPECT_EQ(wait_for_exit(), 0);
    const auto lines = record();
    SCOPED_TRACE(record_text());
    expect_sound(lines);

    std::vector<std::string> scripts;
    for (const auto& line : lines_starting(lines, call("ICoreWebView2", 29, "ExecuteScript")))
        scripts.push_back(line[4]);
    ASSERT_FALSE(scripts.empty());
    const auto position = [&](const std::string& script) {
        return std::find(scripts.begin(), scripts.end(), script) - scripts.begin();
    };
    EXPECT_EQ(scripts.front(), "patchingStatusDownloading(0, 1, 0, 0, 0)");
    EXPECT_LT(position("patchingStatusCurrentPatch(\"1.thor\", false)"),
              position("patchingStatusInstalling(0, 1)"));
    EXPECT_LT(position("patchingStatusInstalling(0, 1)"),
              position("patchingStatusCurrentPatch(\"1.thor\", true)"));
    EXPECT_LT(position("patchingStatusCurrentPatch(\"1.thor\", true)"),
              position("patchingStatusInstalling(1, 1)"));
    EXPECT_EQ(scripts.back(), "patchingStatusReady()");

    EXPECT_EQ(halvern::patcher::testing::read_grf(game_ / "data.grf"),
              (halvern::patcher::testing::Contents{{"data\\added.txt", "added"}}));
}

// A navigation that fails leaves the window with the launcher's own page, shown from the failure's handler,
// and the launcher still answers the page.
TEST_F(LauncherWebView, AFailedNavigationShowsTheBuiltInPage) {
    start({"navigation-completed\t0\t12", message("exit")});
    EXPECT_EQ(wait_for_exit(), 0);
    const auto lines = record();
    expect_sound(lines);
    const auto failed = index_of(lines, {"event", "NavigationCompleted", "failure", "12", "handlers 1"});
    ASSERT_LT(failed, lines.size()) << record_text();
    const auto shown = index_of(lines, call("ICoreWebView2", 6, "NavigateToString"));
    ASSERT_LT(shown, lines.size()) << record_text();
    EXPECT_GT(shown, index_of(lines, call("ICoreWebView2", 5, "Navigate")));
    ASSERT_EQ(lines[shown].size(), 5u) << joined(lines[shown]);
    EXPECT_NE(lines[shown][4].find("could not be loaded"), std::string::npos) << lines[shown][4];
    EXPECT_LT(index_of(lines, call("ICoreWebView2Controller", 24, "Close")), lines.size());
}

TEST_F(LauncherWebView, AnotherOriginCanNeitherDriveTheLauncherNorTakeTheWindow) {
    const fs::path cache = game_ / "Halvern_Launcher.dat";
    std::ofstream(cache) << R"({"last_patch_index":1})";
    // The same host on another port is another origin; nothing listens there.
    const std::string foreign = "http://127.0.0.1:1";
    const std::string operators_other_page = server_.url("/other.html");
    start({"message\t" + foreign + "/index.html\treset_cache", "message\t" + foreign + "/index.html\texit",
           "navigation\t" + foreign + "/away.html", "new-window\t" + foreign + "/new.html",
           "navigation\t" + operators_other_page, "message\t" + operators_other_page + "\texit"});
    EXPECT_EQ(wait_for_exit(), 0);
    const auto lines = record();
    SCOPED_TRACE(record_text());
    expect_sound(lines);

    EXPECT_TRUE(fs::exists(cache));
    EXPECT_LT(
        index_of(lines, {"event", "NavigationStarting", foreign + "/away.html", "handlers 1", "cancel 1"}),
        lines.size());
    EXPECT_LT(
        index_of(lines, {"event", "NewWindowRequested", foreign + "/new.html", "handlers 1", "handled 1"}),
        lines.size());
    EXPECT_LT(
        index_of(lines, {"event", "NavigationStarting", operators_other_page, "handlers 1", "cancel 0"}),
        lines.size());
    // The foreign `exit` ended nothing: the events after it were all played to the launcher.
    const auto events = lines_starting(lines, {"event"});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(),
              (Line{"event", "WebMessageReceived", operators_other_page, "exit", "handlers 1"}));
}

TEST_F(LauncherWebView, AFailedEnvironmentCreationEndsTheLauncherWithTheWebViewError) {
    start({"environment-completion\t0x80004005"});
    const auto text = answer_message_box();
    ASSERT_TRUE(text) << "no message box; the record:\n" << record_text();
    EXPECT_TRUE(text->starts_with(std::string("Error: ") + halvern::ui::window_messages::kWebViewNotCreated +
                                  ": Cannot create the WebView2 environment: "))
        << *text;
    EXPECT_EQ(wait_for_exit(), 1);
    const auto lines = record();
    SCOPED_TRACE(record_text());
    expect_sound(lines);
    EXPECT_LT(index_of(lines, {"completes", "CreateCoreWebView2EnvironmentWithOptions", "0x80004005"}),
              lines.size());
    EXPECT_EQ(index_of(lines, call("ICoreWebView2Environment", 3, "CreateCoreWebView2Controller")),
              lines.size());
}

}  // namespace
