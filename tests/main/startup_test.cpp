// Runs the launcher executable as a player or operator would and checks what it prints and returns.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_writer.hpp"

namespace {

namespace fs = std::filesystem;

// A configuration with every required key, no patch server, and the given window title.
std::string minimal_configuration(const std::string& title) {
    return "window: {title: \"" + title + R"(", width: 800, height: 600, resizable: false}
play: {path: a.exe, arguments: []}
setup: {path: b.exe, arguments: []}
web: {index_url: "http://127.0.0.1/", patch_servers: []}
client: {default_grf_name: data.grf}
patching: {in_place: true, check_integrity: true, create_grf: true}
)";
}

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

    void write_configuration(const std::string& text) {
        std::ofstream(root_ / "game" / "Halvern_Launcher.yml") << text;
    }

    fs::path root_;
    fs::path launcher_;
};

TEST_F(LauncherRun, VersionPrintsProgramNameAndVersion) {
    const auto outcome = run("--version");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Corvane 1.0.0\n");
}

TEST_F(LauncherRun, HelpDescribesTheOption) {
    const auto outcome = run("--help");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Halvern Launcher for Windows 7 (Thor-compatible patcher, WebView2 UI)"),
              std::string::npos);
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
constexpr const char* kNoWindow =
    "Error: Failed to create the main window\n\nCaused by:\n    Cannot open display";

TEST_F(LauncherRun, StartsFromItsOwnFolderWithTheEmbeddedDefault) {
    const auto outcome = run("");
    EXPECT_NE(outcome.out.find("\"Halvern Launcher\""), std::string::npos) << outcome.out;
    // The window build logs that the embedded default, without key, takes unsigned updates.
    EXPECT_NE(outcome.out.find("Updates are not signed"), std::string::npos) << outcome.out;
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

constexpr const char* kUnsignedUpdates =
    "Updates are not signed: without 'patching.public_key' anyone between this computer and the patch "
    "servers can replace files of the game folder.\n";

TEST_F(LauncherRun, ConsoleOptionsSayWhichConfigurationTheyUse) {
    const std::string folder = (root_ / "game").string();
    const std::string embedded =
        "Using the embedded default configuration: there is no 'Halvern_Launcher.yml' in '" + folder + "'.\n";
    const std::string from_file =
        "Using the configuration file 'Halvern_Launcher.yml' in '" + folder + "'.\n";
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
    EXPECT_NE(outcome.out.find("Applied picked.thor."), std::string::npos) << outcome.out;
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

TEST_F(LauncherRun, UpdateAndApplyExcludeEachOther) { EXPECT_EQ(run("--update --apply x.thor").status, 1); }

}  // namespace
