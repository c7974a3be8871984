// Finding a runtime beside the executable and under the install roots, over folder trees made here.

#include "src/webview2/runtime_detection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/webview2/runtime_version.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::webview2 {
namespace {

namespace fs = std::filesystem;
using archive::testing::ScratchFolder;
using archive::testing::write_file;

// Every install-root variable the scan may read; SetUp unsets each one, so only the roots a test
// sets through install_root are scanned, never the machine's real ones.
constexpr const char* kRootVariables[] = {"ProgramFiles(x86)", "ProgramFiles", "ProgramW6432",
                                          "LOCALAPPDATA"};

// Reads the variable the detection sets when it selects a folder; nullopt means nothing was
// selected, since SetUp unsets it before each test.
std::optional<std::string> selected_folder() {
    const char* value = ::getenv(kBrowserFolderVariable);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Directory puts a folder under the marker's name, which the tests expect not to count as the
// marker; None leaves the folder empty.
enum class Marker { File, Directory, None };

void make_runtime_folder(const fs::path& folder, Marker marker) {
    // The folder is created even with Marker::None, so the tests show that a folder that exists
    // without the marker is passed over.
    fs::create_directories(folder);
    if (marker == Marker::File) write_file(folder / kRuntimeMarker, "exe");
    if (marker == Marker::Directory) fs::create_directories(folder / kRuntimeMarker);
}

class RuntimeDetection : public ::testing::Test {
protected:
    void SetUp() override {
        // environment_ saved the values these replace, and gives them back when the fixture is
        // destroyed.
        environment_.unset(kBrowserFolderVariable);
        for (const char* variable : kRootVariables) environment_.unset(variable);
    }

    // Sets the root variable to a folder of its own and gives the install root beneath it.
    fs::path install_root(const std::string& variable) {
        // Each variable gets its own folder, e.g. "ProgramFiles" gives scratch_/ProgramFiles, so
        // no two roots overlap; the returned install root itself is not created here.
        const fs::path base = scratch_ / variable;
        environment_.set(variable, base.string());
        return base / "Microsoft" / "EdgeWebView" / "Application";
    }

    ScratchFolder scratch_;
    // Declared after scratch_, so it is destroyed first: the environment is restored before the
    // scratch folder goes.
    testing::ScopedEnvironment environment_;
};

// Trailing text after the fourth number (".tmp") is ignored, while a fifth number, a sign, an
// empty piece, letters joined to the fourth number, fewer than four numbers or a value past
// 4294967295 give nullopt; "007" reads as 7.
TEST(RuntimeVersion, ReadsExactlyFourNumbersFromTheLeft) {
    const struct {
        const char* name;
        std::optional<RuntimeVersion> version;
    } cases[] = {
        {"109.0.1518.140", RuntimeVersion{109, 0, 1518, 140}},
        {"109.0.1518.140.tmp", RuntimeVersion{109, 0, 1518, 140}},
        {"4294967295.0.0.1", RuntimeVersion{4294967295u, 0, 0, 1}},
        {"007.0.0.1", RuntimeVersion{7, 0, 0, 1}},
        {"109.0.1518", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"EBWebView", std::nullopt},
        {"4294967296.0.0.1", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1..2.3.4", std::nullopt},
        {"1.2.3.4x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_runtime_version(c.name), c.version) << c.name;
}

TEST_F(RuntimeDetection, BesideTheExecutableTheFirstFolderHoldingTheMarkerIsSelected) {
    const struct {
        const char* what;
        Marker runtime;  // in "WebView2Runtime"
        Marker webview;  // in "WebView2"
        const char* selected;
    } cases[] = {
        {"both hold it", Marker::File, Marker::File, "WebView2Runtime"},
        {"only the second", Marker::None, Marker::File, "WebView2"},
        {"a directory named like the marker", Marker::Directory, Marker::File, "WebView2"},
        {"a lone directory named like the marker", Marker::Directory, Marker::None, nullptr},
        {"neither", Marker::None, Marker::None, nullptr},
    };
    for (const auto& c : cases) {
        ScratchFolder game;
        // SetUp runs once for all cases, so the previous case's selection is cleared here before
        // each scan.
        ASSERT_TRUE(platform::unset_environment_variable(kBrowserFolderVariable));
        make_runtime_folder(game / "WebView2Runtime", c.runtime);
        make_runtime_folder(game / "WebView2", c.webview);
        // The launcher file itself is never created; the candidates are looked for in its folder,
        // WebView2Runtime before WebView2.
        const auto found = find_runtime_beside(game / "Halvern_Launcher.exe");
        ASSERT_TRUE(found) << c.what;
        // The result holds no error in any case; its value is true exactly when a folder was
        // selected.
        EXPECT_EQ(*found, c.selected != nullptr) << c.what;
        const auto expected =
            c.selected != nullptr ? std::optional<std::string>((game / c.selected).string()) : std::nullopt;
        EXPECT_EQ(selected_folder(), expected) << c.what;
    }
}

TEST_F(RuntimeDetection, TheHighestInstalledVersionHoldingTheMarkerIsSelected) {
    const fs::path root = install_root("ProgramFiles");
    make_runtime_folder(root / "109.0.1518.140", Marker::File);
    make_runtime_folder(root / "110.0.1587.41", Marker::File);
    make_runtime_folder(root / "111.0.1.1", Marker::None);
    make_runtime_folder(root / "120.0.0", Marker::File);
    make_runtime_folder(root / "EBWebView", Marker::File);
    make_runtime_folder(root / "112.0.0.1", Marker::Directory);

    const auto found = find_installed_runtime();
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
    EXPECT_EQ(selected_folder(), (root / "110.0.1587.41").string());
}

TEST_F(RuntimeDetection, ReadingStopsAtTheFifthPiece) {
    const fs::path root = install_root("LOCALAPPDATA");
    // This name reads as 109.0.1518.140, which beats 109.0.1518.139 although its folder name
    // differs.
    make_runtime_folder(root / "109.0.1518.140.tmp", Marker::File);
    make_runtime_folder(root / "109.0.1518.139", Marker::File);

    ASSERT_TRUE(find_installed_runtime().value());
    EXPECT_EQ(selected_folder(), (root / "109.0.1518.140.tmp").string());
}

TEST_F(RuntimeDetection, AmongEqualVersionsTheEarlierRootWins) {
    // LOCALAPPDATA's root is made first, so the result does not follow the order of setup but the
    // order of the roots.
    const fs::path local = install_root("LOCALAPPDATA");
    const fs::path program_files_x86 = install_root("ProgramFiles(x86)");
    make_runtime_folder(local / "109.0.1518.140", Marker::File);
    make_runtime_folder(program_files_x86 / "109.0.1518.140", Marker::File);

    ASSERT_TRUE(find_installed_runtime().value());
    EXPECT_EQ(selected_folder(), (program_files_x86 / "109.0.1518.140").string());
}

// The version is compared before the root's place: 109.0.1518.141 in ProgramW6432 beats
// 109.0.1518.140 in ProgramFiles(x86).
TEST_F(RuntimeDetection, AHigherVersionInALaterRootWins) {
    make_runtime_folder(install_root("ProgramFiles(x86)") / "109.0.1518.140", Marker::File);
    const fs::path wide = install_root("ProgramW6432");
    make_runtime_folder(wide / "109.0.1518.141", Marker::File);

    ASSERT_TRUE(find_installed_runtime().value());
    EXPECT_EQ(selected_folder(), (wide / "109.0.1518.141").string());
}

TEST_F(RuntimeDetection, NothingFoundLeavesTheEnvironmentUntouched) {
    // A root variable naming a missing folder is not an error: found still holds a value, false.
    install_root("ProgramFiles");  // set, but the folder does not exist
    make_runtime_folder(install_root("LOCALAPPDATA") / "109.0.1518.140", Marker::None);

    const auto found = find_installed_runtime();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    EXPECT_EQ(selected_folder(), std::nullopt);
}

TEST_F(RuntimeDetection, TheStartUpDecisionAsksTheLoaderBeforeScanning) {
    make_runtime_folder(install_root("ProgramFiles") / "109.0.1518.140", Marker::File);

    int asked = 0;
    // The comma operator counts the call and then gives true, so the count shows the loader was
    // asked once.
    const auto loader_has_one = runtime_usable([&] { return ++asked, true; });
    ASSERT_TRUE(loader_has_one);
    EXPECT_TRUE(*loader_has_one);
    EXPECT_EQ(asked, 1);
    // With a runtime from the loader the scan is not run, so the folder variable stays unset.
    EXPECT_EQ(selected_folder(), std::nullopt) << "the loader's runtime needs no selection";

    // Now the loader reports none, so the roots are scanned and the ProgramFiles folder made above
    // is selected.
    const auto scanned = runtime_usable([] { return false; });
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(*scanned);
    EXPECT_NE(selected_folder(), std::nullopt);
}

TEST_F(RuntimeDetection, TheStartUpDecisionFindsNothingWhereNothingIs) {
    // With every root unset and the loader reporting none, the answer is false rather than an
    // error.
    const auto usable = runtime_usable([] { return false; });
    ASSERT_TRUE(usable);
    EXPECT_FALSE(*usable);
}

}  // namespace
}  // namespace halvern::webview2
