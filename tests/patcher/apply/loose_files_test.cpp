#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "src/patcher/apply/apply_patch.hpp"
#include "src/patcher/apply/game_path.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/raw_thor.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::PatchContents;
using testing::write_thor;

common::Status apply_loose(const ScratchFolder& game, const PatchContents& patch,
                           const Durability& durability = {}) {
    PatchContents loose = patch;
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
    PatchContents patch;
    patch.files = {{"data\\new\\file.txt", "fresh"}, {"top.txt", "top"}};
    patch.removals = {"data\\old.txt", "data\\never-existed.txt"};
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
    ASSERT_TRUE(apply_loose(game, patch, watched));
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
    PatchContents patch;
    patch.files = {{"top.txt", "top"}};
    const auto failing = [](const fs::path&) { return std::make_error_code(std::errc::io_error); };
    const auto applied = apply_loose(game, patch, Durability{failing, failing});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().full(), "Failed to sync '" + (game / "top.txt").string() +
                                          "': " + std::make_error_code(std::errc::io_error).message());
}

// A removal that fails for any other reason than a file already gone stops the patch before any file is
// written.
TEST(LooseFiles, ARemovalThatFailsFailsThePatchBeforeAnythingIsWritten) {
    ScratchFolder game;
    fs::create_directories(game / "data" / "in use");
    write_file(game / "data" / "in use" / "keep.txt", "keep");
    PatchContents patch;
    patch.files = {{"top.txt", "top"}};
    patch.removals = {"data\\in use", "data\\never-existed.txt"};
    const auto applied = apply_loose(game, patch);
    ASSERT_FALSE(applied);
    // The system's own reason follows; its words differ between systems.
    const std::string prefix = "Failed to remove '" + (game / "data" / "in use").string() + "': ";
    EXPECT_TRUE(applied.error().full().starts_with(prefix)) << applied.error().full();
    EXPECT_GT(applied.error().full().size(), prefix.size());
    EXPECT_EQ(read_file(game / "data" / "in use" / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(game / "top.txt"));
}

// Windows reads these as devices, as streams of other files, or drops their last character, so the file
// would land elsewhere or not at all there while Linux writes it: refused everywhere alike.
TEST(GamePath, RefusesPiecesThatWindowsReadsAsSomethingElse) {
    const char* const refused[] = {
        "con",
        "CON",
        "data\\con.txt",
        "data\\Con.Tar.gz",
        "aux",
        "AUX.dat",
        "prn.txt",
        "nul",
        "Nul\\x.txt",
        "com1",
        "COM9.log",
        "lpt1",
        "Lpt9.txt",
        "conin$",
        "CONOUT$.txt",
        "com\u00B9",
        "LPT\u00B3.txt",
        "con .txt",
        "a.",
        "data\\a.\\b.txt",
        "a ",
        "data \\b.txt",
        "...",
        "a:b",
        "data\\file.txt:stream",
        "a\x01"
        "b",
        "tab\there",
        "line\nbreak",
        "del\x7f",
    };
    for (const char* name : refused) EXPECT_FALSE(path_inside_game_folder("/games/halvern", name)) << name;

    // Near misses are plain names, and so are the characters that stand for legacy code pages' bytes.
    const char* const accepted[] = {
        "console.txt",   "contact\\a.txt",     "com10", "com0",    "lpt", "comx.txt",
        "auxiliary.txt", "nul_file",           "xcon",  ".hidden", "a.b", " leading",
        "data\\..b.txt", "\u0081\u00C0\u00B9", "com1x", "con$",
    };
    for (const char* name : accepted) EXPECT_TRUE(path_inside_game_folder("/games/halvern", name)) << name;
}

TEST(LooseFiles, UnsafeNameRefusesThePatchBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        const char* shown;  // in the refusal
    };
    const Case cases[] = {
        {"data\\..\\..\\escape.txt", "data\\..\\..\\escape.txt"},
        {"data\\con.txt", "data\\con.txt"},
        {"aux", "aux"},
        {"a.", "a."},
        {"a:b", "a:b"},
        {"data\\lpt1", "data\\lpt1"},
        {"data \\x.txt", "data \\x.txt"},
        {"bell\a.txt", "bell\\x07.txt"},
    };
    for (const Case& c : cases) {
        ScratchFolder game;
        write_file(game / "keep.txt", "keep");
        PatchContents patch;
        patch.files = {{"a-first.txt", "would be written first"}, {c.name, "evil"}};
        patch.removals = {"keep.txt"};
        patch.with_integrity = false;
        const auto applied = apply_loose(game, patch);
        ASSERT_FALSE(applied) << c.name;
        EXPECT_EQ(applied.error().full(),
                  fmt::format("Refusing the name '{}': it points outside the game folder", c.shown));
        EXPECT_EQ(read_file(game / "keep.txt"), "keep");
        const std::set<fs::path> left{fs::directory_iterator(game.path()), fs::directory_iterator()};
        EXPECT_EQ(left, (std::set<fs::path>{game / "keep.txt", game / "patch.thor"})) << c.name;
        EXPECT_FALSE(fs::exists(game.path().parent_path() / "escape.txt"));
    }
}

// An entry whose stream inflates to more than its record announces stops the patch at that entry: the
// output is cut off at the announced length, and the file it was to replace stays as it was.
TEST(LooseFiles, EntryInflatingBeyondItsAnnouncedSizeFailsNamingItsFile) {
    using namespace archive::thor::testing;
    ScratchFolder game;
    fs::create_directories(game / "data");
    write_file(game / "data" / "big.txt", "old");
    const std::string stream = zlib(std::string(100000, 'x'));
    const auto size_compressed = static_cast<std::uint32_t>(stream.size());
    std::string patch =
        raw_multiple_files(stream, kept_record("data\\big.txt", kRawDataStart, size_compressed, 3));
    patch[archive::thor::kMergingFlagPosition] = 0;
    write_file(game / "patch.thor", patch);

    const auto applied = apply_patch(game.path(), game / "patch.thor", testing::options_with(true));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().full(),
              "Failed to write '" + (game / "data" / "big.txt").string() +
                  "': failed to parse archive: Decompressed content is not as expected");
    EXPECT_EQ(read_file(game / "data" / "big.txt"), "old");
    const std::set<fs::path> left{fs::recursive_directory_iterator(game.path()),
                                  fs::recursive_directory_iterator()};
    EXPECT_EQ(left, (std::set<fs::path>{game / "data", game / "data" / "big.txt", game / "patch.thor"}));
}

TEST(LooseFiles, AFailedPatchLeavesNoEmptyFoldersItCreated) {
    ScratchFolder game;
    fs::create_directories(game / "data" / "existing");
    PatchContents patch;
    patch.merge = false;
    patch.files = {{"a-first.txt", "written before the failure"},
                   {"data\\existing\\new\\deeper\\broken.txt", "its stream is broken below"},
                   {"data\\fresh\\broken.txt", "never reached"}};
    write_thor(game / "patch.thor", patch);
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
