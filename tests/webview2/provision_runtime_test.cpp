// The provisioning sequence from the notice to the recheck, with a local server playing the download
// service, a script playing the installer, and the system's answers played by the test.

#include "src/webview2/provision_runtime.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "src/crypto/base64.hpp"
#include "src/crypto/sha256.hpp"
#include "src/webview2/provisioning_messages.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/webview2/download_service.hpp"
#include "tests/webview2/fake_installer.hpp"

namespace halvern::webview2 {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;

// Each test gets a scratch folder, a scoped environment and a running DownloadService. SetUp
// clears the program-folder, browser-folder and display variables and redirects LOCALAPPDATA and
// TMPDIR into the scratch folder. It also wires every host callback to a field of the fixture.
// Tests steer a run through is_64bit_, installers_signed_ and the configuration, then read
// notices_, architecture_queries_, elevated_runs_ and the service's request count.
class ProvisioningSequence : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "ProgramW6432",
                                     kBrowserFolderVariable, "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment_.unset(variable);
        }
        // The per-user install root then lies under the scratch folder, which is the path
        // install_root() rebuilds.
        environment_.set("LOCALAPPDATA", (scratch_ / "local").string());
        fs::create_directories(scratch_ / "temp");
        // The downloaded installer lands in scratch/temp, where installer_left looks for it.
        environment_.set("TMPDIR", (scratch_ / "temp").string());
        configuration_.window.title = "My Server";
        host_.show_notice = [this](const std::string& caption, const std::string& text) {
            notices_.push_back(caption + "|" + text);
        };
        host_.is_64bit_system = [this] {
            ++architecture_queries_;
            return is_64bit_;
        };
        // Elevation is always declined but counted, so any installation comes from the per-user
        // run of the script. The count shows whether the install phase was reached.
        host_.installer.run_elevated = [this](const fs::path&, const std::string&) {
            ++elevated_runs_;
            return std::nullopt;  // declined
        };
        // This never reports a runtime, so success here depends on what the installer script
        // leaves on disk.
        host_.installer.runtime_available = [] { return false; };
        host_.installer.verify_signature = [this](const fs::path&) -> common::Status {
            if (installers_signed_) return {};
            return common::fail("The file is not signed");
        };
        host_.download_service = service_.origin();
    }

    // The service offers `file_name` at the local installer address, which serves `installer`.
    void offer(const std::string& file_name, const std::string& installer) {
        // The answer is a one-element JSON array naming file_name and the local installer address.
        // The download succeeds only when file_name is the one the sequence looks for.
        service_.answer(R"([{"FileId": ")" + file_name + R"(", "Url": ")" + service_.installer_url() +
                        "\"}]");
        service_.serve_installer(installer);
    }
    std::string installer_script(bool installs) const {
        // An empty install root makes the script only log its arguments and exit 0.
        return testing::fake_installer_script(scratch_ / "log", installs ? install_root() : fs::path(), 0);
    }
    fs::path install_root() const { return scratch_ / "local" / "Microsoft" / "EdgeWebView" / "Application"; }
    // This is the name the downloaded installer gets in TMPDIR. Every test below expects it to be
    // gone after the run, whether the run succeeded or failed.
    bool installer_left() const {
        return fs::exists(scratch_ / "temp" / "Halvern_WebView2_109.0.1518.140.exe");
    }

    ScratchFolder scratch_;
    testing::ScopedEnvironment environment_;
    testing::DownloadService service_;
    config::PatcherConfiguration configuration_;
    ProvisioningHost host_;
    std::vector<std::string> notices_;
    // An empty optional plays a system that gives no answer about its architecture.
    std::optional<bool> is_64bit_ = true;
    int architecture_queries_ = 0;
    int elevated_runs_ = 0;
    bool installers_signed_ = true;
};

// With automatic installation off, the run fails before any notice, architecture query or request.
TEST_F(ProvisioningSequence, WithoutAutomaticInstallationItFailsAtOnce) {
    configuration_.webview2.auto_install = false;
    const auto status = provision_runtime(configuration_, host_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().full(), "Microsoft WebView2 Runtime 109.0.1518.140 is not installed");
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(architecture_queries_, 0);
    EXPECT_EQ(service_.request_count(), 0);
}

// Two requests reach the service: the POST asking for the file and the GET of the installer. The
// declined elevated start never runs the script, so the log holds just the per-user line. The
// browser folder variable ends up naming the installed version folder.
TEST_F(ProvisioningSequence, AfterADeclinedElevationThePerUserInstallationServes) {
    offer("MicrosoftEdge_X64_109.0.1518.140.exe", installer_script(true));

    const auto status = provision_runtime(configuration_, host_);
    ASSERT_TRUE(status) << status.error().full();
    EXPECT_EQ(notices_, std::vector<std::string>{std::string("My Server|") + provisioning_messages::kNotice});
    EXPECT_EQ(service_.request_count(), 2);
    EXPECT_EQ(elevated_runs_, 1);
    EXPECT_EQ(read_file(scratch_ / "log"), "--msedgewebview --do-not-launch-msedge --user-level\n");
    EXPECT_EQ(std::string(::getenv(kBrowserFolderVariable)), (install_root() / "109.0.1518.140").string());
    EXPECT_FALSE(installer_left());
}

// A false answer and no answer both lead to the X86 file. There is one architecture query per run,
// so two in all.
TEST_F(ProvisioningSequence, TheArchitectureIsX86UnlessTheSystemSaysOtherwise) {
    for (const auto answer : {std::optional<bool>(false), std::optional<bool>()}) {
        is_64bit_ = answer;
        // Only the x86 installer is offered: the download succeeds only when it is the one wanted.
        offer("MicrosoftEdge_X86_109.0.1518.140.exe", installer_script(true));
        const auto status = provision_runtime(configuration_, host_);
        ASSERT_TRUE(status) << status.error().full();
    }
    EXPECT_EQ(architecture_queries_, 2);
}

// When the architecture's URL and digest are configured, the service is not asked: only the GET
// arrives. The served script does not match the pinned digest, so the download fails on its
// checksum.
TEST_F(ProvisioningSequence, TheConfiguredAddressOfTheArchitectureIsUsed) {
    configuration_.webview2.win7_x86_url = "https://unused.example/x86.exe";
    configuration_.webview2.win7_x64_url = service_.installer_url();
    // The digest of an installer that is not the one served: the configured pair is what gets checked.
    configuration_.webview2.win7_x64_sha256 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
    service_.serve_installer(installer_script(true));

    const auto status = provision_runtime(configuration_, host_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().full(),
              "Failed to download WebView2 Runtime: Downloaded file is corrupted (checksum mismatch)");
    EXPECT_EQ(service_.request_count(), 1) << "only the installer was fetched";
}

// In the first run the unsigned installer is refused before any start, and it is still removed. In
// the second run the pinned digest is the Base64 SHA-256 of the exact served bytes, which lets the
// installer run despite the refused signature. The single elevated start counted across both runs
// shows the first run never got that far.
TEST_F(ProvisioningSequence, AnUnsignedInstallerRunsOnlyWhenTheConfigurationPinsItsDigest) {
    installers_signed_ = false;
    offer("MicrosoftEdge_X64_109.0.1518.140.exe", installer_script(true));
    const auto refused = provision_runtime(configuration_, host_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().full(),
        "Failed to install WebView2 Runtime: The installer has no valid signature: The file is not signed");
    EXPECT_EQ(elevated_runs_, 0);
    EXPECT_FALSE(installer_left());

    const std::string script = installer_script(true);
    configuration_.webview2.win7_x64_url = service_.installer_url();
    crypto::Sha256 digest;
    digest.update(script);
    configuration_.webview2.win7_x64_sha256 = crypto::base64_encode(digest.finish());
    service_.serve_installer(script);
    const auto pinned = provision_runtime(configuration_, host_);
    ASSERT_TRUE(pinned) << pinned.error().full();
    EXPECT_EQ(elevated_runs_, 1);
}

// The first case offers only X86 while a 64-bit system wants X64. The second serves bytes that
// cannot be executed. The third serves a script that installs nothing, so the final recheck fails.
// elevated_runs_ is reset per case to tell whether the install phase began.
TEST_F(ProvisioningSequence, EachFailureIsReportedWithItsContext) {
    const struct {
        const char* what;
        const char* offered;
        std::string installer;
        std::string error;
        bool install_phase_entered;
    } cases[] = {
        {"download failed", "MicrosoftEdge_X86_109.0.1518.140.exe", installer_script(true),
         "Failed to download WebView2 Runtime: MicrosoftEdge_X64_109.0.1518.140.exe is not offered by "
         "Microsoft "
         "anymore",
         false},
        {"installer cannot start", "MicrosoftEdge_X64_109.0.1518.140.exe", "not a program",
         "Failed to install WebView2 Runtime: Cannot start the installer: Exec format error", true},
        {"no runtime afterwards", "MicrosoftEdge_X64_109.0.1518.140.exe", installer_script(false),
         "WebView2 Runtime installation did not complete. Please run the launcher again", true},
    };
    for (const auto& c : cases) {
        elevated_runs_ = 0;
        offer(c.offered, c.installer);
        const auto status = provision_runtime(configuration_, host_);
        ASSERT_FALSE(status) << c.what;
        EXPECT_EQ(status.error().full(), c.error) << c.what;
        EXPECT_EQ(elevated_runs_, c.install_phase_entered ? 1 : 0) << c.what;
        EXPECT_FALSE(installer_left()) << c.what;
    }
}

// With a runtime reported, ensure_runtime succeeds without a notice, even with automatic
// installation off. Without one it gives the same error as provisioning with automatic
// installation off.
TEST_F(ProvisioningSequence, AUsableRuntimeNeedsNoProvisioning) {
    configuration_.webview2.auto_install = false;
    host_.installer.runtime_available = [] { return true; };
    ASSERT_TRUE(ensure_runtime(configuration_, host_));
    EXPECT_TRUE(notices_.empty());

    host_.installer.runtime_available = [] { return false; };
    const auto missing = ensure_runtime(configuration_, host_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), "Microsoft WebView2 Runtime 109.0.1518.140 is not installed");
}

}  // namespace
}  // namespace halvern::webview2
