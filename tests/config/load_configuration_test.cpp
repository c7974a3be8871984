/*
 * Tests parse_configuration on YAML text and load_configuration_from on files. kComplete is a full
 * document, and replaced edits one line of it to make each passing or failing variant. The
 * expected error texts pin down required fields, duplicate keys, type and range checks, and the
 * defaults for optional values. File tests use a folder made for each test. There a missing file
 * falls back to embedded_configuration_text, a bad file is wrapped as "Invalid configuration", and
 * an unreadable one gives the system's error alone.
 */
#include "src/config/load_configuration.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>

#include "src/config/launcher_paths.hpp"
#include "tests/config/working_directory.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::config {
namespace {

// A complete document; cases below replace or drop single lines of it.
const std::string kComplete = R"(window:
  title: "My Server"
  width: 800
  height: 500
  resizable: true
play:
  path: "game.exe"
  arguments: ["-1sak1"]
setup:
  path: "setup.exe"
  arguments: []
web:
  index_url: "https://example.test/index.html"
  patch_servers:
    - name: "A"
      plist_url: "https://a.test/plist.txt"
      patch_url: "https://a.test/data/"
client:
  default_grf_name: "data.grf"
patching:
  in_place: false
  check_integrity: true
  create_grf: true
)";

// Only the first occurrence is replaced, so cases quote enough text (such as the whole "path:
// \"game.exe\"") to pick the right line. If the text is absent, find returns npos, EXPECT_NE flags
// the case, and replace at npos throws std::out_of_range.
std::string replaced(const std::string& line, const std::string& by) {
    std::string text = kComplete;
    const auto at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    return text.replace(at, line.size(), by);
}

TEST(LoadConfiguration, CompleteDocumentTakesDefaultsForOmittedKeys) {
    // Keys absent from kComplete take defaults: decorations, transparent, both exit_on_success
    // values, preferred_patch_server and the whole webview2 section.
    const auto configuration = parse_configuration(kComplete);
    ASSERT_TRUE(configuration) << configuration.error().full();
    EXPECT_EQ(configuration->window.title, "My Server");
    EXPECT_EQ(configuration->window.width, 800);
    EXPECT_FALSE(configuration->window.decorations);
    EXPECT_FALSE(configuration->window.transparent);
    EXPECT_EQ(configuration->play.arguments, std::vector<std::string>{"-1sak1"});
    EXPECT_FALSE(configuration->play.exit_on_success.has_value());
    EXPECT_FALSE(configuration->setup.exit_on_success.has_value());
    EXPECT_EQ(configuration->web.patch_servers.size(), 1u);
    EXPECT_EQ(configuration->web.patch_servers[0].patch_url, "https://a.test/data/");
    EXPECT_FALSE(configuration->web.preferred_patch_server.has_value());
    EXPECT_FALSE(configuration->patching.in_place);
    // A missing webview2 section gives the default struct, in which auto_install is on.
    EXPECT_EQ(configuration->webview2, WebView2Configuration{});
    EXPECT_TRUE(configuration->webview2.auto_install);
}

TEST(LoadConfiguration, DocumentsAndOutcomes) {
    struct Case {
        const char* what;
        std::string yaml;
        // error_part is searched for as a substring of full(), so it matches the innermost reason
        // whatever context sits above it.
        const char* error_part;  // nullptr: the document loads
    };
    // Worked cases: 4294967295 (2^32−1) is beyond i32, while 2147483647 loads, and so does a
    // negative width. Booleans must be bare true or false, so a quoted "true" and 1 fail. Unknown
    // keys and sections are ignored. ~ leaves an optional field empty but fails a required string.
    // Rates must fit u64, so -1, 1.5 and a 20-digit number fail.
    const Case cases[] = {
        {"missing create_grf", replaced("  create_grf: true\n", ""), "missing field `create_grf`"},
        {"missing section", replaced("client:\n  default_grf_name: \"data.grf\"\n", ""),
         "missing field `client`"},
        {"duplicate key", replaced("  height: 500\n", "  height: 500\n  width: 10\n"),
         "duplicate field `width`"},
        {"duplicate section", kComplete + "client:\n  default_grf_name: x\n", "duplicate field `client`"},
        {"width beyond i32", replaced("width: 800", "width: 4294967295"),
         "invalid value: integer `4294967295`"},
        {"width at i32 max", replaced("width: 800", "width: 2147483647"), nullptr},
        {"negative width", replaced("width: 800", "width: -5"), nullptr},
        {"string for boolean", replaced("resizable: true", "resizable: \"yes\""), "expected a boolean"},
        {"quoted true", replaced("resizable: true", "resizable: \"true\""), "expected a boolean"},
        {"number for boolean", replaced("resizable: true", "resizable: 1"), "expected a boolean"},
        {"string for integer", replaced("width: 800", "width: wide"), "expected i32"},
        {"list for string", replaced("path: \"game.exe\"", "path: [a]"), "expected a string"},
        {"unknown key", replaced("  resizable: true\n", "  resizable: true\n  colour: red\n"), nullptr},
        {"unknown section", kComplete + "extras:\n  a: 1\n", nullptr},
        {"null optional", replaced("  arguments: []\n", "  arguments: []\n  exit_on_success: ~\n"), nullptr},
        {"null required", replaced("title: \"My Server\"", "title: ~"), "expected a string"},
        {"null preferred", replaced("web:\n", "web:\n  preferred_patch_server: null\n"), nullptr},
        {"section not a mapping", replaced("client:\n  default_grf_name: \"data.grf\"\n", "client: 5\n"),
         "expected struct ClientConfiguration"},
        {"not YAML", "window: [unclosed", "yaml-cpp"},
        {"empty document", "", "expected struct PatcherConfiguration"},
        {"two documents", kComplete + "---\n" + kComplete, "more than one document"},
        {"webview2 partly given", kComplete + "webview2:\n  auto_install: false\n", nullptr},
        {"webview2 bad type", kComplete + "webview2:\n  auto_install: sometimes\n", "expected a boolean"},
        {"negative rate", replaced("  create_grf: true\n", "  create_grf: true\n  max_download_rate: -1\n"),
         "invalid value: integer `-1`, expected u64"},
        {"text for rate",
         replaced("  create_grf: true\n", "  create_grf: true\n  max_download_rate: \"fast\"\n"),
         "expected u64"},
        {"fractional rate", replaced("  create_grf: true\n", "  create_grf: true\n  max_download_rate: 1.5\n"),
         "expected u64"},
        {"rate beyond u64",
         replaced("  create_grf: true\n", "  create_grf: true\n  max_download_rate: 99999999999999999999\n"),
         "expected u64"},
        {"webview2 digest not text", kComplete + "webview2:\n  win7_x64_sha256: [a]\n", "expected a string"},
    };
    // gtest evaluates the streamed message only when a check fails, so error() is read from a
    // success only if the expectation is already broken.
    for (const auto& c : cases) {
        const auto configuration = parse_configuration(c.yaml);
        if (c.error_part == nullptr) {
            EXPECT_TRUE(configuration) << c.what << ": " << configuration.error().full();
        } else {
            ASSERT_FALSE(configuration) << c.what;
            EXPECT_NE(configuration.error().full().find(c.error_part), std::string::npos)
                << c.what << ": " << configuration.error().full();
        }
    }
}

TEST(LoadConfiguration, OptionalValuesAreReadWhenGiven) {
    // preferred_patch_server is added under web:, and webview2 gives only two of its URL and
    // digest fields. Those left out stay empty, and bootstrapper_url keeps
    // kDefaultBootstrapperUrl.
    const auto configuration =
        parse_configuration(replaced("web:\n", "web:\n  preferred_patch_server: \"A\"\n") +
                            "webview2:\n  auto_install: false\n  win7_x86_url: \"https://x.test/a.exe\"\n"
                            "  win7_x64_sha256: \"c2hh\"\n");
    ASSERT_TRUE(configuration) << configuration.error().full();
    EXPECT_EQ(configuration->web.preferred_patch_server, "A");
    EXPECT_FALSE(configuration->webview2.auto_install);
    EXPECT_EQ(configuration->webview2.win7_x86_url, "https://x.test/a.exe");
    EXPECT_FALSE(configuration->webview2.win7_x64_url.has_value());
    EXPECT_EQ(configuration->webview2.win7_x64_sha256, "c2hh");
    EXPECT_FALSE(configuration->webview2.win7_x86_sha256.has_value());
    EXPECT_EQ(configuration->webview2.bootstrapper_url, kDefaultBootstrapperUrl);
}

TEST(LoadConfiguration, EmbeddedDefaultHasTheShippedValues) {
    // With no argument, embedded_configuration_text is the shipped document.
    const auto configuration = parse_configuration(embedded_configuration_text());
    ASSERT_TRUE(configuration) << configuration.error().full();
    EXPECT_EQ(configuration->window,
              (WindowConfiguration{"Halvern Launcher", 960, 600, false, false, false}));
    EXPECT_EQ(configuration->play, (ProgramConfiguration{"Halvern.exe", {"-1sak1"}, true}));
    EXPECT_EQ(configuration->setup, (ProgramConfiguration{"opensetup.exe", {}, false}));
    EXPECT_EQ(configuration->web.index_url.rfind("http://", 0), 0u);
    EXPECT_TRUE(configuration->web.index_url.ends_with("/patch_Halvern/launcher/index.html"));
    ASSERT_EQ(configuration->web.patch_servers.size(), 1u);
    EXPECT_EQ(configuration->web.patch_servers[0].name, "Main");
    EXPECT_TRUE(configuration->web.patch_servers[0].plist_url.ends_with("/patch_Halvern/plist.txt"));
    EXPECT_TRUE(configuration->web.patch_servers[0].patch_url.ends_with("/patch_Halvern/data/"));
    EXPECT_FALSE(configuration->web.preferred_patch_server);
    EXPECT_EQ(configuration->client.default_grf_name, "data.grf");
    // The shipped patching section has all three flags on and no public key.
    EXPECT_EQ(configuration->patching, (PatchingConfiguration{true, true, true, std::nullopt}));
    EXPECT_EQ(configuration->webview2, WebView2Configuration{});
    EXPECT_EQ(configuration->webview2.bootstrapper_url, "https://go.microsoft.com/fwlink/p/?LinkId=2124703");
}

TEST(LoadConfiguration, TheEmbeddedDefaultCarriesTheOperatorsKeyWhenOneIsSet) {
    // kOperatorPublicKey is empty here, so the shipped text carries no key; passing one puts it
    // into the patching section.
    EXPECT_EQ(kOperatorPublicKey, "");
    const auto configuration = parse_configuration(embedded_configuration_text("a2V5"));
    ASSERT_TRUE(configuration) << configuration.error().full();
    EXPECT_EQ(configuration->patching, (PatchingConfiguration{true, true, true, "a2V5"}));
}

TEST(LoadConfiguration, PublicKeyIsReadAsTextWhenGiven) {
    EXPECT_EQ(parse_configuration(kComplete)->patching.public_key, std::nullopt);
    const auto configuration =
        parse_configuration(replaced("  create_grf: true\n", "  create_grf: true\n  public_key: \"a2V5\"\n"));
    ASSERT_TRUE(configuration) << configuration.error().full();
    EXPECT_EQ(configuration->patching.public_key, "a2V5");
}

TEST(LoadConfiguration, MaxDownloadRateIsReadWhenGiven) {
    EXPECT_EQ(parse_configuration(kComplete)->patching.max_download_rate, std::nullopt);
    // rate_of inserts max_download_rate after create_grf and returns the parsed rate. On a parse
    // failure it records the failure and returns nullopt.
    const auto rate_of = [](const std::string& value) {
        const auto configuration = parse_configuration(
            replaced("  create_grf: true\n", "  create_grf: true\n  max_download_rate: " + value + "\n"));
        EXPECT_TRUE(configuration) << value << ": " << configuration.error().full();
        return configuration ? configuration->patching.max_download_rate : std::nullopt;
    };
    EXPECT_EQ(rate_of("524288"), 524288u);
    EXPECT_EQ(rate_of("0"), 0u);
    // Hexadecimal is accepted: 0x100000 is 1048576. 0 is a real rate, while ~ leaves the rate
    // unset.
    EXPECT_EQ(rate_of("0x100000"), 1048576u);
    EXPECT_EQ(rate_of("~"), std::nullopt);
}

class ConfigurationFolder : public ::testing::Test {
protected:
    // The folder name joins the run's random seed and the test's name, so different tests do not
    // share a folder. remove_all first clears anything left by an interrupted run.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("halvern-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    // Deletes everything the test wrote, whether it passed or not.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(ConfigurationFolder, MissingFileLoadsTheEmbeddedDefault) {
    const auto configuration = load_configuration_from(folder_ / "Halvern_Launcher.yml");
    ASSERT_TRUE(configuration) << configuration.error().full();
    EXPECT_EQ(configuration->window.title, "Halvern Launcher");
}

TEST_F(ConfigurationFolder, FileNamedAfterThePatcherNameIsRead) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(folder_ / "Halvern.yml") << kComplete;
    const auto configuration =
        load_configuration_from(launcher_paths("Halvern.Launcher", folder_, folder_).configuration_file);
    ASSERT_TRUE(configuration) << configuration.error().full();
    EXPECT_EQ(configuration->window.title, "My Server");
}

TEST_F(ConfigurationFolder, InvalidFileIsWrappedAsInvalidConfiguration) {
    std::ofstream(folder_ / "Halvern_Launcher.yml") << replaced("  create_grf: true\n", "");
    const auto configuration = load_configuration_from(folder_ / "Halvern_Launcher.yml");
    ASSERT_FALSE(configuration);
    // message() is the outer wrapper, and full() still carries the parser's reason below it.
    EXPECT_EQ(configuration.error().message(), "Invalid configuration");
    EXPECT_NE(configuration.error().full().find("create_grf"), std::string::npos);
}

TEST_F(ConfigurationFolder, FolderInPlaceOfTheFileIsASystemError) {
    std::filesystem::create_directory(folder_ / "Halvern_Launcher.yml");
    const auto configuration = load_configuration_from(folder_ / "Halvern_Launcher.yml");
    ASSERT_FALSE(configuration);
    // A folder in place of the file fails without the "Invalid configuration" wrapper and with no
    // causes, so only the system's message remains.
    EXPECT_TRUE(configuration.error().causes().empty());
    EXPECT_NE(configuration.error().message(), "Invalid configuration");
}

#ifndef _WIN32
// A socket is a file that exists but cannot be opened for reading, even by root (Windows has no socket
// files).
TEST(LoadConfiguration, AFileThatCannotBeReadGivesTheSystemsOwnError) {
    archive::testing::ScratchFolder folder;
    // A relative name keeps the socket's address within its length limit.
    testing::WorkingDirectory inside(folder.path());
    // Binding an AF_UNIX stream socket to a name creates a socket file at that path.
    const int socket_descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "Halvern_Launcher.yml");
    ASSERT_EQ(::bind(socket_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const auto loaded = load_configuration_from("Halvern_Launcher.yml");
    ::close(socket_descriptor);
    ASSERT_FALSE(loaded);
    // Opening a socket file for reading fails with ENXIO, and full() is exactly that message, with
    // no context added.
    EXPECT_EQ(loaded.error().full(), std::error_code(ENXIO, std::generic_category()).message());
}
#endif

}  // namespace
}  // namespace halvern::config
