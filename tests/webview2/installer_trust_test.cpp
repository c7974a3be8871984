// Which downloaded installers may run: one matching the configuration's pinned digest, or, with no digest
// pinned, one the signature check accepts.

#include "src/webview2/installer_trust.hpp"

#include <gtest/gtest.h>

#include "src/platform/platform.hpp"
#include "src/webview2/run_installer.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::webview2 {
namespace {

namespace fs = std::filesystem;
using archive::testing::ScratchFolder;

// SHA-256 of "installer", in Base64.
constexpr const char* kInstallerDigest = "nA0pTAX8HYjWmANGCbuBwMaRljJ1lOTGnSkVyA/ZhQw=";

// Each case runs check_installer_trust with a signature callback that records whether it was
// asked, then accepts or refuses as the case says. A pinned digest decides alone. A match is
// trusted even when unsigned. A mismatch or an unreadable file is refused even when signed, and
// the callback is never asked. Only when nothing is pinned is the signature consulted, and its
// refusal becomes the cause under the outer message.
TEST(InstallerTrust, APinnedDigestDecidesAloneAndASignatureOtherwise) {
    ScratchFolder scratch;
    const fs::path installer = scratch / "installer.exe";
    // These bytes are what kInstallerDigest was computed from, so pinning it makes this file
    // match.
    archive::testing::write_file(installer, "installer");

    const struct {
        const char* what;
        fs::path file;
        std::optional<std::string> pinned;
        bool signed_file;
        std::string error;                // the outermost message; empty: trusted
        std::vector<std::string> causes;  // compared unless empty (the system's text varies)
        bool signature_asked;
    } cases[] = {
        {"pinned and matching, unsigned", installer, kInstallerDigest, false, "", {}, false},
        {"pinned but different, signed",
         installer,
         "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=",
         true,
         "The installer does not match its configured SHA-256 digest",
         {},
         false},
        {"pinned but unreadable",
         scratch / "missing.exe",
         kInstallerDigest,
         true,
         "Cannot read the installer",
         {},
         false},
        {"not pinned, signed", installer, std::nullopt, true, "", {}, true},
        {"not pinned, unsigned",
         installer,
         std::nullopt,
         false,
         "The installer has no valid signature",
         {"The file is not signed"},
         true},
    };
    for (const auto& c : cases) {
        bool asked = false;
        const auto status =
            check_installer_trust(c.file, c.pinned, [&](const fs::path& file) -> common::Status {
                asked = true;
                // The callback must receive the same path the check was given.
                EXPECT_EQ(file, c.file) << c.what;
                if (c.signed_file) return {};
                return common::fail("The file is not signed");
            });
        // An empty expected error means the installer must be trusted. Causes are checked only
        // where the case lists them.
        if (c.error.empty()) {
            EXPECT_TRUE(status) << c.what << ": " << status.error().full();
        } else {
            ASSERT_FALSE(status) << c.what;
            EXPECT_EQ(status.error().message(), c.error) << c.what;
            if (!c.causes.empty()) {
                EXPECT_EQ(status.error().causes(), c.causes) << c.what;
            }
        }
        // This shows that a pinned digest short-circuits the signature check, and that without a
        // pin the check is always asked.
        EXPECT_EQ(asked, c.signature_asked) << c.what;
    }
}

// The test executable itself is unsigned, so the platform check must refuse it. On Windows the
// refusal names the missing signature; elsewhere the check reports that it cannot be done at all.
TEST(InstallerTrust, TheSystemsCheckRefusesAnUnsignedProgram) {
    const auto tests = platform::executable_path();
    ASSERT_TRUE(tests);
    const auto status = platform::verify_code_signature(*tests, kInstallerPublisher);
    ASSERT_FALSE(status);
#ifdef _WIN32
    EXPECT_EQ(status.error().full(), "The file is not signed");
#else
    EXPECT_EQ(status.error().full(), "Code signatures cannot be checked on this system");
#endif
}

}  // namespace
}  // namespace halvern::webview2
