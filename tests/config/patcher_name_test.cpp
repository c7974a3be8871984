/*
 * Checks how the launcher's base name is taken from its executable path, and how sibling file
 * names are built from that base. Each failing case prints its input path, so a broken row is easy
 * to spot.
 */
#include "src/config/patcher_name.hpp"

#include <gtest/gtest.h>

#include "src/common/utf8_path.hpp"

namespace halvern::config {
namespace {

TEST(PatcherName, DropsOneTrailingWindows7SuffixInAnyCase) {
    struct Case {
        const char* executable;
        const char* name;
    };
    // The rows show the order of steps: the extension goes first, then one trailing _windows7 in
    // any case. The name is kept whole when it is only that suffix, so X_windows7_windows7 keeps
    // one copy.
    const Case cases[] = {
        {"C:/Games/Halvern_Launcher_Windows7.exe", "Halvern_Launcher"},
        {"/games/Halvern_Launcher_WINDOWS7.exe", "Halvern_Launcher"},
        {"/games/Halvern_Launcher_windows7.exe", "Halvern_Launcher"},
        {"/games/Halvern_Launcher.exe", "Halvern_Launcher"},
        {"/games/Halvern_Launcher", "Halvern_Launcher"},
        {"/games/_windows7.exe", "_windows7"},  // exactly the suffix: kept
        {"/games/_Windows7.exe", "_Windows7"},
        {"/games/X_windows7.exe", "X"},
        {"/games/X_windows7_windows7.exe", "X_windows7"},
        {"/games/Halvern.Launcher.exe", "Halvern.Launcher"},
        {"/games/.hidden", ".hidden"},
        {"/games/Lanceur_é_windows7.exe", "Lanceur_é"},
    };
    for (const auto& c : cases) {
        const auto name = patcher_name_of(common::path_from_utf8(c.executable));
        ASSERT_TRUE(name) << c.executable;
        EXPECT_EQ(*name, c.name) << c.executable;
    }
}

TEST(PatcherName, PathWithoutFileNameIsInvalid) {
    // A trailing slash leaves no file name to work from, so the lookup fails with a fixed message.
    const auto name = patcher_name_of("/games/");
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().full(), "Current executable path is invalid");
}

TEST(PatcherName, DerivedFileNamesReplaceTheExtension) {
    EXPECT_EQ(derived_file_name("Halvern_Launcher", "yml"), "Halvern_Launcher.yml");
    EXPECT_EQ(derived_file_name("Halvern_Launcher", "dat"), "Halvern_Launcher.dat");
    // Only the last dot counts, so a dotted base loses its second part.
    EXPECT_EQ(derived_file_name("Halvern.Launcher", "yml"), "Halvern.yml");
}

}  // namespace
}  // namespace halvern::config
