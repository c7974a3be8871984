/*
 * Tests apply_patch, which merges a patch into a game folder's GRF archive or, when merging is
 * off, writes its files loose. The parameterized ApplyPatch fixture runs each of its tests twice:
 * once in place and once as a rebuild. Each run writes the patch into a scratch game folder beside
 * the archive, then calls apply_patch with options built from those two flags. The other suites
 * cover error messages, in-place offset keeping and space reuse, and patches signed by other
 * makers. They also cover backup handling, and restoring the archive after a rebuild fails.
 * Results are judged by entry contents through read_grf, or by raw bytes through read_file.
 */
#include "src/patcher/apply/apply_patch.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "archive/thor/integrity.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/raw_grf.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::Contents;
using testing::incompressible;
using testing::PatchContents;
using testing::read_grf;
using testing::write_grf;
using testing::write_thor;

using testing::options_with;

// The starting archive for many tests: three small entries under backslash-separated names, the
// spelling the patches also use.
const Contents kOriginal = {{"data\\a.txt", "alpha"}, {"data\\b.txt", "bravo"}, {"data\\c.txt", "charlie"}};

// The parameter is true for an in-place update and false for a rebuild, as the suite names given
// at instantiation show.
class ApplyPatch : public ::testing::TestWithParam<bool> {
protected:
    bool in_place() const { return GetParam(); }
    fs::path grf() const { return game_ / "data.grf"; }

    // Writes the patch to the same "patch.thor" each call, overwriting the one before, so the game
    // folder always holds that file too. With create_grf left true, a missing archive is created
    // rather than reported.
    common::Status apply(const PatchContents& patch, bool create_grf = true) {
        write_thor(game_ / "patch.thor", patch);
        return apply_patch(game_.path(), game_ / "patch.thor", options_with(in_place(), create_grf));
    }

    ScratchFolder game_;
};

// The replacement of b.txt is longer than "bravo", so it cannot reuse the old bytes. Removing a
// name the archive lacks must not fail the patch.
TEST_P(ApplyPatch, AddsReplacesAndRemovesEntries) {
    write_grf(grf(), kOriginal);
    PatchContents patch;
    patch.files = {{"data\\b.txt", "bravo, a much longer second version"}, {"data\\d.txt", "delta"}};
    patch.removals = {"data\\c.txt", "data\\not-there.txt"};
    ASSERT_TRUE(apply(patch));
    EXPECT_EQ(read_grf(grf()), (Contents{{"data\\a.txt", "alpha"},
                                         {"data\\b.txt", "bravo, a much longer second version"},
                                         {"data\\d.txt", "delta"}}));
    // Neither mode may leave a backup behind after a successful apply.
    EXPECT_FALSE(fs::exists(backup_path_of(grf())));
}

// An empty PatchContents still produces a patch holding the integrity entry, and the archive must
// come out exactly as it went in.
TEST_P(ApplyPatch, IntegrityEntryIsNeverApplied) {
    write_grf(grf(), kOriginal);
    ASSERT_TRUE(apply(PatchContents{}));  // holds "data.integrity" alone
    EXPECT_EQ(read_grf(grf()), kOriginal);
}

// An empty target sends the patch to data.grf; naming "extra.grf" creates that archive instead,
// since create_grf is on.
TEST_P(ApplyPatch, ChoosesTheTargetArchive) {
    PatchContents to_default;
    to_default.files = {{"x.txt", "x"}};
    ASSERT_TRUE(apply(to_default));
    EXPECT_EQ(read_grf(grf()), (Contents{{"x.txt", "x"}}));

    PatchContents to_extra = to_default;
    to_extra.target = "extra.grf";
    ASSERT_TRUE(apply(to_extra));
    EXPECT_EQ(read_grf(game_ / "extra.grf"), (Contents{{"x.txt", "x"}}));
}

TEST_P(ApplyPatch, MissingArchiveWithoutCreateGrfFails) {
    PatchContents patch;
    patch.files = {{"x.txt", "x"}};
    // With creating off, the missing data.grf makes the apply fail before any archive file
    // appears.
    EXPECT_FALSE(apply(patch, /*create_grf=*/false));
    EXPECT_FALSE(fs::exists(grf()));
}

// The list covers parent steps, a drive path, a rooted path, a traversal mixing both separators,
// names Windows reserves for devices, a trailing dot and a colon. Each must be refused.
TEST_P(ApplyPatch, RefusesATargetOutsideTheGameFolder) {
    for (const char* target : {"..\\outside.grf", "C:\\Windows\\x.grf", "\\root.grf", "a/../../up.grf",
                               "aux.grf", "data\\con.grf", "x.grf.", "a:b.grf"}) {
        PatchContents patch;
        patch.files = {{"x.txt", "x"}};
        patch.target = target;
        EXPECT_FALSE(apply(patch)) << target;
    }
    EXPECT_FALSE(fs::exists(game_.path().parent_path() / "outside.grf"));
    // Only patch.thor remains, so none of the refused targets created a file inside the folder
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(game_.path()), fs::directory_iterator()), 1);  // the patch
}

TEST_P(ApplyPatch, RefusesAVersionOneArchiveUntouched) {
    // These raw bytes form an archive in the old format the test name refers to. The apply must
    // fail without rewriting a byte of it or leaving a backup.
    std::string old_archive("Master of Magic\0", 16);
    old_archive +=
        std::string(14, '\x01') + std::string(12, '\0') + "\x03\x01" + std::string(2, '\0') + "old data";
    write_file(grf(), old_archive);
    PatchContents patch;
    patch.files = {{"x.txt", "x"}};
    EXPECT_FALSE(apply(patch));
    EXPECT_EQ(read_file(grf()), old_archive);
    EXPECT_FALSE(fs::exists(backup_path_of(grf())));
}

// Records the game relies on: folder entries (flags 0) and encrypted entries (flags 3 and 5) whose
// compressed length differs from their aligned length.
TEST_P(ApplyPatch, UntouchedEntriesKeepTheirRecords) {
    using namespace archive::grf::testing;
    // b.txt's stored bytes follow the eight "M" bytes of data\mixed and the four "H" bytes of
    // data\header in the data block, hence its data_offset of 12.
    const std::string patched = zlib_compress("bravo");
    const auto patched_length = static_cast<std::uint32_t>(patched.size());
    write_file(grf(),
               raw_grf({{.name = "data\\folder", .flags = 0},
                        {.name = "data\\mixed", .size_compressed = 5, .aligned = 8, .size = 9, .flags = 3},
                        {.name = "data\\header",
                         .size_compressed = 3,
                         .aligned = 4,
                         .size = 7,
                         .flags = 5,
                         .data_offset = 8},
                        {.name = "data\\b.txt",
                         .size_compressed = patched_length,
                         .aligned = patched_length,
                         .size = 5,
                         .data_offset = 12}},
                       "MMMMMMMMHHHH" + patched));
    const auto before = archive::grf::GrfArchive::open(grf())->entries();
    PatchContents patch;
    patch.files = {{"data\\b.txt", "bravo, patched"}, {"data\\new.txt", "new"}};
    ASSERT_TRUE(apply(patch));

    auto after = archive::grf::GrfArchive::open(grf());
    ASSERT_TRUE(after);
    for (const char* name : {"data\\folder", "data\\mixed", "data\\header"}) {
        auto kept = after->get_entry(name).value();
        const auto old = before.find(name).value();
        // Offsets are absolute and the data block starts after the 46-byte header. For example,
        // data\header at data_offset 8 has offset 54, and 54 - 46 = 8 selects "HHHH" over its
        // aligned length of 4.
        EXPECT_EQ(read_file(grf()).substr(kept.offset, kept.size_compressed_aligned),
                  std::string("MMMMMMMMHHHH").substr(old.offset - 46, old.size_compressed_aligned))
            << name;
        // Only the offset may differ after a rebuild; sizes, flags and names must match in both
        // modes.
        if (!in_place()) kept.offset = old.offset;  // a rebuild stores entries anew
        EXPECT_EQ(kept, old) << name;
    }
    for (const char* name : {"data\\b.txt", "data\\new.txt"}) {
        const auto written = after->get_entry(name).value();
        // Entries written by the patch are stored with flags 1 and with no padding beyond their
        // compressed length.
        EXPECT_EQ(written.flags, 1) << name;
        EXPECT_EQ(written.size_compressed, written.size_compressed_aligned) << name;
    }
}

// A version 0x300 archive stays one, with its signature and table field, whichever way it is patched; its
// folder and its entry the publisher encrypted keep their records.
TEST_P(ApplyPatch, Version300ArchiveKeepsItsFormatAndRecords) {
    using namespace archive::grf::testing;
    const std::string table =
        raw_table({{.name = "data\\folder", .flags = 0},
                   {.name = "data\\sealed", .size_compressed = 5, .aligned = 8, .size = 9, .flags = 0x80}},
                  true);
    write_file(grf(), raw_grf_300({.file_count = 2}, "SEALED!!", table_block_300(table, 0x1234)));
    // Read before patching and closed, so that a rebuild may move the file.
    const auto [format, entries] = [&] {
        auto before = archive::grf::GrfArchive::open(grf()).value();
        return std::pair(before.format(), before.entries());
    }();
    PatchContents patch;
    patch.files = {{"data\\new.txt", "new"}};
    ASSERT_TRUE(apply(patch));

    auto after = archive::grf::GrfArchive::open(grf());
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(after->format(), format);
    EXPECT_EQ(after->format().table_field, 0x1234u);
    for (const char* name : {"data\\folder", "data\\sealed"}) {
        auto kept = after->get_entry(name).value();
        const auto old = entries.find(name).value();
        if (!in_place()) kept.offset = old.offset;  // a rebuild stores entries anew
        EXPECT_EQ(kept, old) << name;
    }
    // The added entry must read back through the same archive, so the new table and data agree.
    EXPECT_EQ(after->read_file_content("data\\new.txt").value(), archive::Bytes({'n', 'e', 'w'}));
}

// The game finds names without regard to ASCII letter case, so a patch's change reaches the entry
// whatever case the archive spells it in.
TEST_P(ApplyPatch, PatchNamesMatchEntriesAsTheGameDoes) {
    // Twin.txt and twin.TXT differ only in ASCII case and are both kept, since the patch names
    // neither. É and é differ outside ASCII, so the patch's É.txt is added as a separate entry
    // rather than replacing é.txt.
    write_grf(grf(), {{"data\\sprite\\zerom.spr", "old sprite"},
                      {"data\\b.txt", "bravo"},
                      {"data\\Twin.txt", "one"},
                      {"data\\twin.TXT", "two"},
                      {"data\\\u00E9.txt", "e acute"}});
    PatchContents patch;
    patch.files = {{"DATA\\SPRITE\\ZEROM.SPR", "new sprite"}, {"data\\\u00C9.txt", "E acute"}};
    patch.removals = {"Data\\B.TXT"};
    ASSERT_TRUE(apply(patch));
    // A replaced entry takes the spelling the patch gives it, and "Data\B.TXT" removed data\b.txt.
    EXPECT_EQ(read_grf(grf()), (Contents{{"DATA\\SPRITE\\ZEROM.SPR", "new sprite"},
                                         {"data\\Twin.txt", "one"},
                                         {"data\\twin.TXT", "two"},
                                         {"data\\\u00C9.txt", "E acute"},
                                         {"data\\\u00E9.txt", "e acute"}}));
}

// Names the two instantiations InPlace and Rebuild, from the boolean parameter.
INSTANTIATE_TEST_SUITE_P(InPlaceAndRebuild, ApplyPatch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InPlace" : "Rebuild"; });

// Whatever fails, the message names the file or folder it is about, and says why.
TEST(ApplyPatchErrors, NameTheirFile) {
    // The root holds a game folder, one patch that merges and one that does not, and a folder that
    // blocks the loose file's path.
    ScratchFolder root;
    const fs::path game = root / "game";
    fs::create_directories(game);
    PatchContents merged;
    merged.files = {{"x.txt", "x"}};
    write_thor(root / "merged.thor", merged);
    PatchContents loose = merged;
    loose.merge = false;
    write_thor(root / "loose.thor", loose);
    fs::create_directories(root / "blocked" / "x.txt");  // a folder where the loose file goes

    struct Case {
        fs::path game_folder;
        fs::path patch;
        bool create_grf;
        std::string error;
    };
    // Each expected text is a prefix of the full error. The last one stops at "io error: " because
    // the system's wording of the reason varies.
    const Case cases[] = {
        {root / "missing", root / "merged.thor", true,
         "Failed to open the game folder '" + (root / "missing").string() + "': No such file or directory"},
        {root / "merged.thor", root / "merged.thor", true,
         "Failed to open the game folder '" + (root / "merged.thor").string() + "': Not a directory"},
        {game, root / "missing.thor", true,
         "Failed to open the patch '" + (root / "missing.thor").string() +
             "': io error: No such file or directory"},
        {game, root / "merged.thor", false,
         "Failed to merge the patch into '" + (game / "data.grf").string() +
             "': 'data.grf' does not exist and creating it is off"},
        {root / "blocked", root / "loose.thor", true,
         "Failed to write '" + (root / "blocked" / "x.txt").string() + "': io error: "},
    };
    for (const Case& c : cases) {
        const auto applied = apply_patch(c.game_folder, c.patch, options_with(true, c.create_grf));
        ASSERT_FALSE(applied) << c.error;
        // rfind from position 0 returns 0 only when the message starts with the expected text.
        EXPECT_EQ(applied.error().full().rfind(c.error, 0), 0u) << applied.error().full();
    }
}

// The old bytes of a replaced entry are still listed by the table on disk until the new header is
// written, so a larger version of the last entry goes after the used area instead of over them.
TEST(ApplyPatchInPlace, KeepsUntouchedOffsetsAndNeverOverwritesTheOldVersion) {
    ScratchFolder game;
    write_grf(game / "data.grf", kOriginal);
    const auto before = archive::grf::GrfArchive::open(game / "data.grf")->entries();
    // Picks the entry stored last in the file, whose growth cannot fit before any other entry.
    const auto last = *std::max_element(before.begin(), before.end(),
                                        [](const auto& a, const auto& b) { return a.offset < b.offset; });
    // 5000 incompressible bytes make the new version far larger than the old one.
    write_thor(game / "p.thor",
               PatchContents{{{last.relative_path, incompressible(5000, 1)}}, {}, "", true, true});
    ASSERT_TRUE(apply_patch(game.path(), game / "p.thor", options_with(true)));

    const auto after = archive::grf::GrfArchive::open(game / "data.grf")->entries();
    for (const auto& entry : before) {
        if (entry.relative_path != last.relative_path) {
            EXPECT_EQ(after.find(entry.relative_path)->offset, entry.offset) << entry.relative_path;
        }
    }
    // Starting at or after the old version's aligned end means the old bytes stayed readable until
    // the header switched tables.
    EXPECT_GE(after.find(last.relative_path)->offset, last.offset + last.size_compressed_aligned);
    EXPECT_EQ(read_grf(game / "data.grf").at(last.relative_path), incompressible(5000, 1));
}

TEST(ApplyPatchInPlace, SpaceOfARemovedEntryIsReusedByTheNextUpdate) {
    ScratchFolder game;
    // Bytes before the first entry are never counted free, so the removed entry sits between two others.
    write_grf(game / "data.grf", {{"a-first", "a"}, {"big", incompressible(4000, 2)}, {"keep", "k"}});
    const auto big = archive::grf::GrfArchive::open(game / "data.grf")->get_entry("big").value();

    write_thor(game / "1.thor", PatchContents{{}, {"big"}, "", true, true});
    ASSERT_TRUE(apply_patch(game.path(), game / "1.thor", options_with(true)));
    // The second patch adds 2000 incompressible bytes, which fit in the gap left by "big", so they
    // must land exactly at its old offset.
    write_thor(game / "2.thor", PatchContents{{{"smaller", incompressible(2000, 3)}}, {}, "", true, true});
    ASSERT_TRUE(apply_patch(game.path(), game / "2.thor", options_with(true)));

    EXPECT_EQ(archive::grf::GrfArchive::open(game / "data.grf")->get_entry("smaller")->offset, big.offset);
    EXPECT_EQ(read_grf(game / "data.grf"),
              (Contents{{"a-first", "a"}, {"keep", "k"}, {"smaller", incompressible(2000, 3)}}));
}

// Other tools of the format sign patches with their own maker's name.
TEST(ApplyPatchSignature, PatchOfAnotherMakerOpensVerifiesAndApplies) {
    ScratchFolder game;
    write_thor(game / "p.thor", PatchContents{{{"x.txt", "x"}}, {}, "", true, true});
    std::string patch = read_file(game / "p.thor");
    // Overwrites the six bytes this test treats as the maker's name. Opening, the integrity check
    // and the apply must all still succeed, so the integrity check does not cover them.
    patch.replace(14, 6, "Zyxwvu");
    write_file(game / "p.thor", patch);

    EXPECT_TRUE(archive::thor::ThorArchive::open(game / "p.thor"));
    EXPECT_EQ(archive::thor::check_integrity(game / "p.thor").outcome,
              archive::thor::IntegrityCheck::Outcome::Valid);
    ASSERT_TRUE(apply_patch(game.path(), game / "p.thor", options_with(true)));
    EXPECT_EQ(read_grf(game / "data.grf"), (Contents{{"x.txt", "x"}}));
}

// A ".grf.bak" beside the archive may be the player's own file: an in-place update never touches it,
// whether the archive opens or not.
TEST(ApplyPatchInPlace, NeverTouchesTheBackupName) {
    // First phase: the archive opens and the update succeeds, and a file at the backup name stays
    // as it was.
    ScratchFolder game;
    const fs::path backup = backup_path_of(game / "data.grf");
    write_file(backup, "the player's own notes");
    write_thor(game / "p.thor", PatchContents{{{"data\\d.txt", "delta"}}, {}, "", true, true});

    write_grf(game / "data.grf", kOriginal);
    ASSERT_TRUE(apply_patch(game.path(), game / "p.thor", options_with(true)));
    EXPECT_EQ(read_grf(game / "data.grf").count("data\\d.txt"), 1u);
    EXPECT_EQ(read_file(backup), "the player's own notes");

    // Second phase: a header of zeros makes the archive fail to open. Even with a valid archive at
    // the backup name, an in-place update fails and changes neither file, unlike the rebuild in
    // the next test.
    const std::string headless = std::string(46, '\0') + "partial";
    write_file(game / "data.grf", headless);
    write_grf(backup, kOriginal);
    const std::string backup_bytes = read_file(backup);
    EXPECT_FALSE(apply_patch(game.path(), game / "p.thor", options_with(true)));
    EXPECT_EQ(read_file(game / "data.grf"), headless);
    EXPECT_EQ(read_file(backup), backup_bytes);
}

TEST(ApplyPatchRebuild, LeftoverBackupIsResolvedFirst) {
    ScratchFolder game;
    const fs::path grf = game / "data.grf";
    const fs::path backup = backup_path_of(grf);
    write_thor(game / "p.thor", PatchContents{{{"data\\d.txt", "delta"}}, {}, "", true, true});
    // options_with(false) selects a rebuild.
    const auto apply = [&] { return apply_patch(game.path(), game / "p.thor", options_with(false)); };
    Contents patched = kOriginal;
    patched["data\\d.txt"] = "delta";

    // The archive opens: the backup is stale.
    write_grf(grf, kOriginal);
    // A backup beside an archive that opens is thrown away, and its "stale" entry must not reach
    // the result.
    write_grf(backup, {{"stale", "stale"}});
    ASSERT_TRUE(apply());
    EXPECT_EQ(read_grf(grf), patched);
    EXPECT_FALSE(fs::exists(backup));

    // The archive is missing, or is the head-less remains of a rebuild: the backup is the archive.
    for (const bool missing : {true, false}) {
        fs::remove(grf);
        if (!missing) write_file(grf, std::string(46, '\0') + "partial");
        write_grf(backup, kOriginal);
        ASSERT_TRUE(apply());
        EXPECT_EQ(read_grf(grf), patched) << missing;
        EXPECT_FALSE(fs::exists(backup));
    }
}

// Both the archive, missing or not a GRF, and a backup that is not one either make the apply fail
// with one message naming both paths.
TEST(ApplyPatchRebuild, BackupThatIsNoArchiveIsLeftWithTheArchive) {
    ScratchFolder game;
    const fs::path grf = game / "data.grf";
    const fs::path backup = backup_path_of(grf);
    write_thor(game / "p.thor", PatchContents{{{"data\\d.txt", "delta"}}, {}, "", true, true});
    for (const bool missing : {true, false}) {
        fs::remove(grf);
        if (!missing) write_file(grf, "not an archive either");
        write_file(backup, "the player's own notes");
        const auto applied = apply_patch(game.path(), game / "p.thor", options_with(false));
        ASSERT_FALSE(applied) << missing;
        EXPECT_EQ(applied.error().full(), "Failed to merge the patch into '" + grf.string() + "': Neither '" +
                                              grf.string() + "' nor its backup '" + backup.string() +
                                              "' is a GRF archive that opens; both are left as they are");
        EXPECT_EQ(read_file(backup), "the player's own notes");
        // A missing archive must stay missing, not be created from nothing.
        EXPECT_EQ(fs::exists(grf) ? read_file(grf) : "<missing>",
                  missing ? "<missing>" : "not an archive either");
    }
}

// Tools that do not pad write the table right after an entry's stored bytes, inside its aligned length.
TEST(ApplyPatchInPlace, UpdatesAnArchiveWhoseTableLiesInsideTheLastAlignedLength) {
    using namespace archive::grf::testing;
    ScratchFolder game;
    // The last entry compresses to 11 bytes but claims an aligned length of 16. Its aligned end
    // therefore runs 5 bytes into the table that raw_grf writes right after the data.
    const std::string first = zlib_compress("first entry, padded");
    const std::string last = zlib_compress("abc");
    ASSERT_EQ(last.size(), 11u);
    const auto first_length = static_cast<std::uint32_t>(first.size());
    const std::string data = first + last;
    // Fields in order are name, compressed size, aligned size, size, flags and data offset;
    // "first" sits at 0 and "last" right after it.
    write_file(game / "data.grf", raw_grf({{"first", first_length, first_length, 19, 1, 0},
                                           {"last", 11, 16, 3, 1, first_length}},
                                          data));
    write_thor(
        game / "p.thor",
        PatchContents{{{"first", "replaced"}, {"new.txt", incompressible(300, 4)}}, {}, "", true, true});

    const auto applied = apply_patch(game.path(), game / "p.thor", options_with(true));
    ASSERT_TRUE(applied) << applied.error().full();
    // The original data block must be untouched: replacing "first" and adding 300 bytes must not
    // write over old data or the 5 bytes past "last".
    EXPECT_EQ(read_file(game / "data.grf").substr(archive::grf::kHeaderSize, data.size()), data);
    const auto after = archive::grf::GrfArchive::open(game / "data.grf");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->get_entry("last")->offset, archive::grf::kHeaderSize + first_length);
    const auto contents = read_grf(game / "data.grf");
    EXPECT_EQ(contents,
              (Contents{{"first", "replaced"}, {"last", "abc"}, {"new.txt", incompressible(300, 4)}}));
}

TEST(ApplyPatchRebuild, FailureAfterTheBackupRestoresTheArchive) {
    using namespace archive::grf::testing;
    ScratchFolder game;
    // The second entry claims far more stored bytes than the file holds, so the copy fails half-way
    // through the new archive.
    const std::string first = zlib_compress("first");
    const std::string second = zlib_compress("second");
    // The second entry's claimed 1000000 bytes run past the end of the file, so reading it fails
    // while the new archive is being written.
    const std::string broken =
        raw_grf({{"first", static_cast<std::uint32_t>(first.size()), static_cast<std::uint32_t>(first.size()),
                  5, 1, 0},
                 {"second", 1000000, 1000000, 6, 1, static_cast<std::uint32_t>(first.size())}},
                first + second);
    write_file(game / "data.grf", broken);
    write_thor(game / "p.thor", PatchContents{{{"new.txt", "n"}}, {}, "", true, true});

    EXPECT_FALSE(apply_patch(game.path(), game / "p.thor", options_with(false)));
    // After the failed rebuild the archive is back byte for byte, and no backup is left.
    EXPECT_EQ(read_file(game / "data.grf"), broken);
    EXPECT_FALSE(fs::exists(game / "data.grf.bak"));
}

TEST(ApplyPatchRebuild, BackupThatCannotGoBackIsNamedWithBothFailures) {
    ScratchFolder game;
    const fs::path grf = game / "data.grf";
    const fs::path backup = backup_path_of(grf);
    write_grf(grf, kOriginal);
    const std::string original = read_file(grf);
    write_thor(game / "p.thor", PatchContents{{{"new.txt", "n"}}, {}, "", true, true});
    // Once the archive has moved to its backup, a folder that is not empty takes its name: the new archive
    // cannot be created, and the backup cannot be renamed back over the folder.
    Durability durability;
    // The hook is called with paths being made durable. When it sees the archive's own path, it
    // puts a non-empty folder at that name, and it reports no error itself.
    durability.sync_entry = [&](const fs::path& entry) {
        if (entry == grf && fs::create_directory(grf)) write_file(grf / "in the way", "");
        return std::error_code{};
    };

    const auto applied = apply_patch(game.path(), game / "p.thor", options_with(false), durability);
    ASSERT_FALSE(applied);
    // The system's text for "is a directory" is what the failed rename back over the folder is
    // expected to report.
    const std::string directory = std::make_error_code(std::errc::is_a_directory).message();
    const std::string message = applied.error().full();
    // Both failures: the rename's, then the rebuild's own, which ends the chain (in the system's words,
    // which differ between systems).
    EXPECT_TRUE(message.starts_with("Failed to merge the patch into '" + grf.string() +
                                    "': The archive is left as its backup '" + backup.string() +
                                    "': putting it back as '" + grf.string() + "' failed (" + directory +
                                    ") after the rebuild failed: "))
        << message;
    // The chain must end with a non-empty reason from the rebuild itself.
    EXPECT_FALSE(message.ends_with("after the rebuild failed: ")) << message;
    // The player's data survives at the backup path with its original bytes.
    EXPECT_EQ(read_file(backup), original);
}

}  // namespace
}  // namespace halvern::patcher
