#include <gtest/gtest.h>

#include <set>

#include "src/patcher/apply/apply_patch.hpp"
#include "src/patcher/apply/game_path.hpp"
#include "tests/archive/scratch_folder.hpp"
#include "tests/patcher/apply/archive_fixtures.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::PatchSpec;
using testing::write_thor;

common::Status apply_loose(const ScratchFolder& game, const PatchSpec& spec,
                           const Durability& durability = {}) {
    PatchSpec loose = spec;
    loose.merge = false;
    write_thor(game / "patch.thor", loose);
    return apply_patch(game.path(), game / "patch.thor", testing::options_with(true), durability);
}

TEST(GamePath, SplitsAtBackslashesAndRefusesEscapes) {
    const fs::path game = "/games/halvern";
    struct Case {
        const char* name;
        const char* path;  // nullptr: refused
    };
    const Case cases[] = {
        {"data\\sprite\\a.spr", "/games/halvern/data/sprite/a.spr"},
        {"readme.txt", "/games/halvern/readme.txt"},
        {"data/mixed\\sep.txt", "/games/halvern/data/mixed/sep.txt"},
        {"data\\.\\a.txt", "/games/halvern/data/a.txt"},
        {"data\\..b.txt", "/games/halvern/data/..b.txt"},
        {"..\\evil.exe", nullptr},
        {"data\\..\\..\\evil.exe", nullptr},
        {"\\Windows\\evil.dll", nullptr},
        {"/etc/passwd", nullptr},
        {"C:\\Windows\\evil.dll", nullptr},
        {"C:evil.dll", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto path = path_inside_game_folder(game, c.name);
        if (c.path == nullptr) {
            EXPECT_FALSE(path) << c.name;
        } else {
            ASSERT_TRUE(path) << c.name;
            EXPECT_EQ(*path, fs::path(c.path)) << c.name;
        }
    }
}

// Whoever records the patch as applied afterwards relies on its files, and the folder entries on their
// way, being on stable storage.
TEST(LooseFiles, WritesFilesInNewFoldersRemovesOthersAndMakesAllDurable) {
    ScratchFolder game;
    fs::create_directories(game / "data");
    write_file(game / "data" / "old.txt", "old");
    PatchSpec spec;
    spec.files = {{"data\\new\\file.txt", "fresh"}, {"top.txt", "top"}};
    spec.removals = {"data\\old.txt", "data\\never-existed.txt"};
    std::set<fs::path> files;
    std::set<fs::path> entries;
    const Durability watched{[&](const fs::path& path) {
                                 EXPECT_TRUE(fs::exists(path)) << path;
                                 files.insert(path);
                                 return std::error_code();
                             },
                             [&](const fs::path& path) {
                                 entries.insert(path);
                                 return std::error_code();
                             }};
    ASSERT_TRUE(apply_loose(game, spec, watched));
    EXPECT_EQ(read_file(game / "data" / "new" / "file.txt"), "fresh");
    EXPECT_EQ(read_file(game / "top.txt"), "top");
    EXPECT_FALSE(fs::exists(game / "data" / "old.txt"));
    EXPECT_FALSE(fs::exists(game / "data.integrity"));
    EXPECT_EQ(files, (std::set<fs::path>{game / "data" / "new" / "file.txt", game / "top.txt"}));
    EXPECT_EQ(entries, (std::set<fs::path>{game / "data" / "new" / "file.txt", game / "top.txt",
                                           game / "data", game / "data" / "new", game / "data" / "old.txt",
                                           game / "data" / "never-existed.txt"}));
}

TEST(LooseFiles, AFailedSyncFailsThePatch) {
    ScratchFolder game;
    PatchSpec spec;
    spec.files = {{"top.txt", "top"}};
    const auto failing = [](const fs::path&) { return std::make_error_code(std::errc::io_error); };
    const auto applied = apply_loose(game, spec, Durability{failing, failing});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().full(), "Failed to sync '" + (game / "top.txt").string() +
                                          "': " + std::make_error_code(std::errc::io_error).message());
}

TEST(LooseFiles, UnsafeNameRefusesThePatchBeforeAnythingIsWritten) {
    ScratchFolder game;
    write_file(game / "keep.txt", "keep");
    PatchSpec spec;
    spec.files = {{"a-first.txt", "would be written first"}, {"data\\..\\..\\escape.txt", "evil"}};
    spec.removals = {"keep.txt"};
    const auto applied = apply_loose(game, spec);
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().full().find("outside the game folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(game / "a-first.txt"));
    EXPECT_EQ(read_file(game / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(game.path().parent_path() / "escape.txt"));
}

TEST(LooseFiles, AFailedPatchLeavesNoEmptyFoldersItCreated) {
    ScratchFolder game;
    fs::create_directories(game / "data" / "existing");
    PatchSpec spec;
    spec.merge = false;
    spec.files = {{"a-first.txt", "written before the failure"},
                  {"data\\existing\\new\\deeper\\broken.txt", "its stream is broken below"},
                  {"data\\fresh\\broken.txt", "never reached"}};
    write_thor(game / "patch.thor", spec);
    // The zlib header of the second entry no longer checks, so writing it fails.
    std::string bytes = read_file(game / "patch.thor");
    const auto broken = *archive::thor::ThorArchive::open(game / "patch.thor")
                             ->get_entry("data\\existing\\new\\deeper\\broken.txt");
    bytes[broken.offset + 1] ^= 0x01;
    write_file(game / "patch.thor", bytes);

    const auto applied = apply_patch(game.path(), game / "patch.thor", testing::options_with(true));
    ASSERT_FALSE(applied);
    EXPECT_EQ(read_file(game / "a-first.txt"), "written before the failure");
    EXPECT_TRUE(fs::is_directory(game / "data" / "existing"));
    EXPECT_TRUE(fs::is_empty(game / "data" / "existing"));
    EXPECT_FALSE(fs::exists(game / "data" / "fresh"));
}

}  // namespace
}  // namespace halvern::patcher
