// The installer run: elevated first, per user when that gives no runtime, with a script playing the
// installer and the elevated start played by the test.

#include "src/webview2/run_installer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "src/webview2/provisioning_messages.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/webview2/fake_installer.hpp"

namespace halvern::webview2 {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;

// This is the per-user argument line as the fake script logs it; echo adds the trailing newline.
constexpr const char* kPerUserLine = "--msedgewebview --do-not-launch-msedge --user-level\n";

using ElevatedRun = std::function<std::optional<std::uint32_t>(const fs::path&, const std::string&)>;

// The system's side with a signature check that accepts every file.
InstallerHost host(ElevatedRun run_elevated, bool runtime_available) {
    // The braces fill run_elevated, runtime_available and verify_signature in that order.
    return {std::move(run_elevated), [runtime_available] { return runtime_available; },
            [](const fs::path&) { return common::Status(); }};
}

// Plays a user declining elevation: no exit code at all.
std::optional<std::uint32_t> declined(const fs::path&, const std::string&) { return std::nullopt; }

class InstallerRun : public ::testing::Test {
protected:
    // Clearing these variables and redirecting LOCALAPPDATA means only what the tests write under
    // install_root() can count as an installed runtime.
    void SetUp() override {
        environment_.unset(kBrowserFolderVariable);
        for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "ProgramW6432"})
            environment_.unset(variable);
        environment_.set("LOCALAPPDATA", (scratch_ / "local").string());
    }
    fs::path install_root() const { return scratch_ / "local" / "Microsoft" / "EdgeWebView" / "Application"; }
    fs::path log() const { return scratch_ / "log"; }
    // Leaves what an installed runtime leaves, a version folder with its marker. This plays the
    // effect of an elevated installation that the script itself cannot produce.
    void install_runtime() const {
        fs::create_directories(install_root() / "109.0.1518.140");
        archive::testing::write_file(install_root() / "109.0.1518.140" / "msedgewebview2.exe", "exe");
    }
    // Empty when the script never ran.
    std::string logged() const { return fs::exists(log()) ? read_file(log()) : ""; }

    // An installer that installs a runtime when `installs` and exits with `exit_code`.
    fs::path installer(bool installs, int exit_code) {
        // Every call rewrites the same file, and write_fake_installer truncates it first.
        const fs::path path = scratch_ / "installer.exe";
        testing::write_fake_installer(
            path, testing::fake_installer_script(log(), installs ? install_root() : fs::path(), exit_code));
        return path;
    }

    ScratchFolder scratch_;
    testing::ScopedEnvironment environment_;
    progress::ProgressState state_{"first"};
};

// The progress state starts as "first", so a changed snapshot proves run_installer set the
// installing text with a full bar of 1000.
TEST_F(InstallerRun, ShowsAFullBarWithTheInstallingText) {
    ASSERT_TRUE(run_installer(installer(true, 0), state_, std::nullopt, host(declined, false)));
    EXPECT_EQ(state_.take_change(),
              (progress::ProgressState::Snapshot{provisioning_messages::kInstalling, 1000}));
}

// In every case the elevated start comes first, with --system-level and the same program. The
// per-user run is skipped only when the elevated run exits 0 and leaves a runtime. A failing exit
// such as 1603 still leads to the per-user run, even though a runtime is on disk.
TEST_F(InstallerRun, ThePerUserRunFollowsWhenTheElevatedOneGivesNoRuntime) {
    const struct {
        const char* what;
        std::optional<std::uint32_t> elevated_exit;  // nothing: elevation declined
        bool elevated_installs;
        bool per_user_runs;
    } cases[] = {
        {"elevation declined", std::nullopt, false, true},
        {"elevated run failed", 1603u, true, true},
        {"elevated run ended with 0 but installed nothing", 0u, false, true},
        {"elevated run installed a runtime", 0u, true, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(install_root());
        fs::remove(log());
        // A previous case may have set the browser folder variable, and it must not carry over.
        ASSERT_TRUE(platform::unset_environment_variable(kBrowserFolderVariable));
        std::vector<std::string> elevated;
        const auto elevated_run = [&](const fs::path& program, const std::string& arguments) {
            elevated.push_back(program.filename().string() + " " + arguments);
            if (c.elevated_installs) install_runtime();
            return c.elevated_exit;
        };

        const auto status =
            run_installer(installer(true, 0), state_, std::nullopt, host(elevated_run, false));
        ASSERT_TRUE(status) << c.what << ": " << status.error().full();
        EXPECT_EQ(
            elevated,
            std::vector<std::string>{"installer.exe --msedgewebview --do-not-launch-msedge --system-level"})
            << c.what;
        EXPECT_EQ(logged(), c.per_user_runs ? kPerUserLine : "") << c.what;
        // When the elevated run suffices, the variable must name the version folder it installed.
        if (!c.per_user_runs) {
            const char* selected = ::getenv(kBrowserFolderVariable);
            ASSERT_NE(selected, nullptr) << c.what;
            EXPECT_EQ(fs::path(selected), install_root() / "109.0.1518.140") << c.what;
        }
    }
}

// The script installs nothing and the elevated run installs nothing. Because runtime_available
// answers true after an elevated exit of 0, the per-user run is skipped.
TEST_F(InstallerRun, TheLoadersAnswerAfterTheElevatedRunIsEnough) {
    const auto status = run_installer(installer(false, 0), state_, std::nullopt,
                                      host([](const fs::path&, const std::string&) { return 0u; }, true));
    ASSERT_TRUE(status);
    EXPECT_EQ(logged(), "");
}

// The per-user run exits 7 and installs nothing, yet the result is success once it has run.
TEST_F(InstallerRun, ThePerUserExitCodeIsNotExamined) {
    const auto status = run_installer(installer(false, 7), state_, std::nullopt, host(declined, false));
    ASSERT_TRUE(status);
    EXPECT_EQ(logged(), kPerUserLine);
}

// Unlike write_fake_installer, which grants owner permissions, this only writes the file. Starting
// it fails with Permission denied, which appears as the cause under the outer message.
TEST_F(InstallerRun, AnInstallerThatCannotStartIsReported) {
    archive::testing::write_file(scratch_ / "not-a-program.exe", "no program");
    const auto status =
        run_installer(scratch_ / "not-a-program.exe", state_, std::nullopt, host(declined, false));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "Cannot start the installer");
    EXPECT_EQ(status.error().causes(), std::vector<std::string>{"Permission denied"});
}

// A missing file fails on reading, before the signature callback is ever called.
TEST_F(InstallerRun, AMissingInstallerIsNeitherCheckedNorStarted) {
    int checks = 0;
    InstallerHost counting = host(declined, false);
    counting.verify_signature = [&](const fs::path&) {
        ++checks;
        return common::Status();
    };
    const auto status = run_installer(scratch_ / "missing.exe", state_, std::nullopt, counting);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().full(), "Cannot read the installer: No such file or directory");
    EXPECT_EQ(checks, 0);
}

// A refused signature stops everything: no elevated start, and no per-user run, since the log
// stays empty.
TEST_F(InstallerRun, AnInstallerThatIsNotTrustedIsNeverStarted) {
    int elevated_runs = 0;
    InstallerHost refusing = host(
        [&](const fs::path&, const std::string&) {
            ++elevated_runs;
            return std::nullopt;
        },
        false);
    refusing.verify_signature = [](const fs::path&) { return common::fail("The file is not signed"); };

    const auto status = run_installer(installer(true, 0), state_, std::nullopt, refusing);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().full(), "The installer has no valid signature: The file is not signed");
    EXPECT_EQ(elevated_runs, 0);
    EXPECT_EQ(logged(), "");
}

}  // namespace
}  // namespace halvern::webview2
