// The install roots' scan meets folder names that are not text: on Windows a name may hold an unpaired
// surrogate (not valid UTF-16), on Linux any bytes. Such a folder is passed over; the scan goes on.

#include <gtest/gtest.h>

#include "src/common/utf8_path.hpp"
#include "src/platform/environment.hpp"
#include "src/webview2/runtime_detection.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::webview2 {
namespace {

namespace fs = std::filesystem;

// "112.0.0.1" followed by a character the system's text cannot hold.
fs::path name_that_is_not_text() {
#ifdef _WIN32
    return fs::path(std::wstring(L"112.0.0.1") + wchar_t(0xD800));
#else
    return fs::path("112.0.0.1\xED\xA0\x80");
#endif
}

TEST(RuntimeFolderNames, AFolderWhoseNameIsNotTextDoesNotStopTheScan) {
    archive::testing::ScratchFolder scratch;
    testing::ScopedEnvironment environment;
    environment.unset(kBrowserFolderVariable);
    for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "ProgramW6432"})
        environment.unset(variable);
    environment.set("LOCALAPPDATA", common::utf8_of(scratch.path()));
    const fs::path root = scratch / "Microsoft" / "EdgeWebView" / "Application";
    fs::create_directories(root / "109.0.1518.140");
    archive::testing::write_file(root / "109.0.1518.140" / kRuntimeMarker, "exe");
    std::error_code refused;
    fs::create_directory(root / name_that_is_not_text(), refused);
    // Wine keeps names as UTF-8 on the Unix side and cannot make one that is not UTF-16.
    if (refused) GTEST_SKIP() << "this system does not make such a folder: " << refused.message();

    const auto found = find_installed_runtime();
    ASSERT_TRUE(found) << found.error().full();
    EXPECT_TRUE(*found);
    const auto selected = platform::environment_variable(kBrowserFolderVariable);
    ASSERT_TRUE(selected);
    EXPECT_EQ(common::path_from_utf8(*selected).filename(), "109.0.1518.140");
}

}  // namespace
}  // namespace halvern::webview2
