/*
 * Drives the patchtool command line in-process through run_tool, checking its exit status and the
 * exact text it prints to stdout and stderr. The commands covered are making, inspecting,
 * verifying, listing and extracting THOR patches and GRF archives. Most tests build an archive
 * from the fixture's four-file tree with make-thor or make-grf, then feed that archive back to the
 * other commands. Others write hand-built GRF bytes from the raw_grf helpers to reach folder
 * entries, encrypted entries and version 0x300 tables. Exit status 0 means success, 1 a failure
 * while working, and 2 a usage error.
 */
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "archive/thor/thor_archive.hpp"
#include "archive/windows1252.hpp"
#include "src/common/product.hpp"
#include "src/common/utf8_path.hpp"
#include "tests/support/raw_grf.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/tools/run_tool.hpp"

namespace halvern::patchtool {
namespace {

using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;

using testing::run_tool;

class PatchtoolTest : public ::testing::Test {
protected:
    // Four files go under files: two in data, one empty file in data\sub for a zero-byte entry,
    // and top.txt at the root. Every archive made from this tree therefore holds 4 file entries.
    // The 100000-byte file has a name with non-ASCII UTF-8 bytes, created through path_from_utf8.
    PatchtoolTest() {
        std::filesystem::create_directories(folder_ / "files" / "data" / "sub");
        write_file(folder_ / "files" / "data" / "a.txt", "alpha");
        write_file(folder_ / "files" / "data" / "sub" / "empty.bin", "");
        write_file(folder_ / "files" / "data" / halvern::common::path_from_utf8("caf\xC3\xA9.txt"),
                   std::string(100000, 'c'));
        write_file(folder_ / "files" / "top.txt", "top level");
    }

    // Builds a path string inside the test's own scratch folder, the form that run_tool arguments
    // take.
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Each test gets a fresh scratch folder, so archives and outputs from one test never reach
    // another.
    ScratchFolder folder_;
};

TEST_F(PatchtoolTest, MadePatchVerifiesListsAndExtracts) {
    // --remove adds a removal entry for a name not in the tree, and --target sets the target.
    // Entries come to 6: 4 files, 1 removal and the integrity entry. grf_merging stays true
    // because --loose was not given.
    ASSERT_EQ(run_tool({"make-thor", path("p.thor"), "--from", path("files"), "--remove", "data\\old.txt",
                        "--target", "extra.grf"})
                  .status,
              0);
    EXPECT_EQ(run_tool({"verify", path("p.thor")}).out, "valid\n");
    EXPECT_EQ(run_tool({"info", path("p.thor")}).out,
              "format: thor\nmode: multiple\ngrf_merging: true\ntarget: extra.grf\nentries: 6\n");

    // The expected list is rebuilt from the archive's own entry table, so the test checks list's
    // formatting and order rather than the stored offsets. Removals print dashes in the three
    // number columns; files print offset, stored size and size, separated by tabs.
    auto archive = archive::thor::ThorArchive::open(path("p.thor"));
    ASSERT_TRUE(archive);
    std::string expected_list;
    for (const auto& [name, entry] : archive->entries()) {
        expected_list += entry.is_removed
                             ? "-\t-\t-\t" + name + "\n"
                             : std::to_string(entry.offset) + "\t" + std::to_string(entry.size_compressed) +
                                   "\t" + std::to_string(entry.size) + "\t" + name + "\n";
    }
    const auto listed = run_tool({"list", path("p.thor")});
    EXPECT_EQ(listed.out, expected_list);
    EXPECT_NE(listed.out.find("-\t-\t-\tdata\\old.txt\n"), std::string::npos);
    // Names are listed in the table's order, in which data\a.txt comes before the non-ASCII name.
    EXPECT_LT(listed.out.find("\tdata\\a.txt"), listed.out.find("\tdata\\caf\xC3\xA9.txt"));

    // Only the four real files are extracted, not the removal. Each goes to the same output file,
    // which must match its source after backslashes become path separators.
    for (const char* name : {"data\\a.txt", "data\\caf\xC3\xA9.txt", "data\\sub\\empty.bin", "top.txt"}) {
        ASSERT_EQ(run_tool({"extract", path("p.thor"), name, path("out")}).status, 0) << name;
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        EXPECT_EQ(read_file(path("out")),
                  read_file(folder_ / "files" / halvern::common::path_from_utf8(relative)))
            << name;
    }
}

TEST_F(PatchtoolTest, LooseAndUncheckedPatches) {
    // --loose turns grf_merging off and leaves the target empty. --no-integrity drops the
    // integrity entry, so only the 4 files remain.
    ASSERT_EQ(
        run_tool({"make-thor", path("p.thor"), "--from", path("files"), "--loose", "--no-integrity"}).status,
        0);
    EXPECT_EQ(run_tool({"info", path("p.thor")}).out,
              "format: thor\nmode: multiple\ngrf_merging: false\ntarget: \nentries: 4\n");
    // Without an integrity list, verify can only check that each entry unpacks, and it says so.
    EXPECT_EQ(run_tool({"verify", path("p.thor")}).out,
              "no integrity list: checked that every entry unpacks\n");
}

TEST_F(PatchtoolTest, MakingSaysWhatWasWritten) {
    // gone.txt is not in the tree, so it becomes a removal entry rather than a duplicate. The byte
    // count reported must equal the file's size on disk.
    const auto thor =
        run_tool({"make-thor", path("p.thor"), "--from", path("files"), "--remove", "gone.txt"});
    EXPECT_EQ(thor.out, "Wrote '" + path("p.thor") + "': 6 entries (4 files, 1 removal, data.integrity), " +
                            std::to_string(std::filesystem::file_size(path("p.thor"))) + " bytes\n");
    const auto bare = run_tool({"make-thor", path("q.thor"), "--from", path("files"), "--no-integrity"});
    // Only the prefix is compared, since the byte count is not pinned here; note that removals
    // stays plural at zero.
    EXPECT_EQ(bare.out.rfind("Wrote '" + path("q.thor") + "': 4 entries (4 files, 0 removals), ", 0), 0u)
        << bare.out;
    const auto grf = run_tool({"make-grf", path("d.grf"), "--from", path("files")});
    // A GRF summary has no breakdown into files and removals.
    EXPECT_EQ(grf.out, "Wrote '" + path("d.grf") + "': 4 entries, " +
                           std::to_string(std::filesystem::file_size(path("d.grf"))) + " bytes\n");
}

TEST_F(PatchtoolTest, ListExplainsItsColumns) {
    ASSERT_EQ(run_tool({"make-grf", path("d.grf"), "--from", path("files")}).status, 0);
    const std::string header = "offset\tstored\tsize\tname\n";
    // run_tool writes to string streams, so the tool sees no terminal and prints no header unless
    // --header asks for one.
    EXPECT_NE(run_tool({"list", path("d.grf")}).out.rfind(header, 0), 0u);  // not a terminal
    const auto with_header = run_tool({"list", "--header", path("d.grf")});
    // With the header, the first data row follows directly and begins with offset 46, as in the
    // plain listing of a made GRF.
    EXPECT_EQ(with_header.out.rfind(header + "46\t", 0), 0u) << with_header.out;
    const auto help = run_tool({"list", "--help"});
    // The help text explains each column, each name padded with spaces to eight characters.
    for (const char* column : {"offset  ", "stored  ", "size    ", "name    "})
        EXPECT_NE(help.out.find(column), std::string::npos) << column << help.out;
}

TEST_F(PatchtoolTest, VersionNamesTheTool) {
    const auto version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // The output must be exactly the tool name, a space, product::kVersion and a newline.
    EXPECT_EQ(version.out, std::string("patchtool ") + product::kVersion + "\n");
}

TEST_F(PatchtoolTest, MadeGrfListsAndExtracts) {
    ASSERT_EQ(run_tool({"make-grf", path("d.grf"), "--from", path("files")}).status, 0);
    // A freshly made GRF has no gaps between stored entries, hence 0 unused bytes.
    EXPECT_EQ(run_tool({"info", path("d.grf")}).out,
              "format: grf\nversion: 2.0\nentries: 4\nunused: 0 bytes (0.0 %)\n");
    const auto listed = run_tool({"list", path("d.grf")});
    // There is one line per file entry; the data\sub folder gets no line of its own.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 4);
    EXPECT_EQ(listed.out.rfind("46\t", 0),
              0u);  // the first name in order is stored first, right after the header
    ASSERT_EQ(run_tool({"extract", path("d.grf"), "data\\caf\xC3\xA9.txt", path("out")}).status, 0);
    EXPECT_EQ(read_file(path("out")), std::string(100000, 'c'));
}

TEST_F(PatchtoolTest, CorruptPatchFailsVerification) {
    ASSERT_EQ(run_tool({"make-thor", path("p.thor"), "--from", path("files")}).status, 0);
    std::string bytes = read_file(path("p.thor"));
    auto archive = archive::thor::ThorArchive::open(path("p.thor"));
    // The offset comes from the archive's table, so the damaged byte lies inside top.txt's data
    // and not in a header or table.
    const auto entry = *archive->get_entry("top.txt");
    bytes[entry.offset + 3] ^= 0x55;  // inside the stream of "top.txt"
    write_file(path("p.thor"), bytes);
    const auto verified = run_tool({"verify", path("p.thor")});
    EXPECT_EQ(verified.status, 1);
    // Only the start is pinned: verify must name the damaged entry first, while the reason that
    // follows may vary.
    EXPECT_EQ(verified.out.rfind("corrupt: the entry 'top.txt' ", 0), 0u) << verified.out;
}

// Archives of Korean clients hold names as CP949 bytes; the file system and the command line use UTF-8.
TEST_F(PatchtoolTest, KoreanNamesRoundTripThroughTheirCodePage) {
    const std::string item = "\xEC\x95\x84\xEC\x9D\xB4\xED\x85\x9C";  // 아이템 in UTF-8
    const std::string name = "data\\" + item + "\\a.txt";
    const auto item_folder = folder_ / "korean" / "data" / halvern::common::path_from_utf8(item);
    std::filesystem::create_directories(item_folder);
    write_file(item_folder / "a.txt", "sword");

    // Without --names the names are written as windows-1252, which cannot hold these characters.
    // make-thor therefore exits 1 and, as checked next, writes no file.
    const auto refused = run_tool({"make-thor", path("k.thor"), "--from", path("korean")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot be written in windows-1252 (see --names)"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(path("k.thor")));

    ASSERT_EQ(run_tool({"make-thor", path("k.thor"), "--from", path("korean"), "--names", "cp949"}).status,
              0);
    auto patch = archive::thor::ThorArchive::open(path("k.thor"));
    ASSERT_TRUE(patch);
    // The lookup key is built with decode_windows1252 from the expected raw bytes. The entry is
    // found only if exactly those bytes were stored.
    EXPECT_TRUE(patch->get_entry(archive::decode_windows1252("data\\\xBE\xC6\xC0\xCC\xC5\xDB\\a.txt")))
        << "stored as the CP949 bytes of the name";

    // With --names cp949 given again, list and extract accept and print the UTF-8 form, so the
    // name round-trips.
    const auto listed = run_tool({"list", path("k.thor"), "--names", "cp949"});
    EXPECT_NE(listed.out.find("\t" + name + "\n"), std::string::npos) << listed.out;
    ASSERT_EQ(run_tool({"extract", path("k.thor"), name, path("out"), "--names", "cp949"}).status, 0);
    EXPECT_EQ(read_file(path("out")), "sword");
}

TEST_F(PatchtoolTest, FailedMakeLeavesNoBrokenOutput) {
    // --remove top.txt collides with the real top.txt, which the tool rejects as a duplicate entry
    // name. Every make built from these arguments therefore fails while writing.
    const std::vector<std::string> failing = {"--from", path("files"), "--remove", "top.txt"};
    auto arguments = failing;
    arguments.insert(arguments.begin(), {"make-thor", path("p.thor")});
    EXPECT_EQ(run_tool(arguments).status, 1);
    EXPECT_FALSE(std::filesystem::exists(path("p.thor")));
    // Neither the output nor a .partial file beside it may remain after the failure.
    EXPECT_FALSE(std::filesystem::exists(path("p.thor.partial")));

    // A failed make must also leave an existing file at the output path untouched.
    write_file(folder_ / "kept.thor", "an earlier patch");
    arguments = failing;
    arguments.insert(arguments.begin(), {"make-thor", path("kept.thor")});
    EXPECT_EQ(run_tool(arguments).status, 1);
    EXPECT_EQ(read_file(folder_ / "kept.thor"), "an earlier patch");
}

// A version 0x300 archive is made, shown, listed and extracted like a 0x200 one; an entry the publisher
// encrypted (flags 0x80, without the file bit) is listed as a file and named as such when extracted.
TEST_F(PatchtoolTest, Version300ArchivesAreMadeShownListedAndExtracted) {
    // --version 0x300 picks the newer layout, which info reports as 3.0. Extracting the large file
    // must still return all 100000 bytes.
    ASSERT_EQ(run_tool({"make-grf", path("d.grf"), "--from", path("files"), "--version", "0x300"}).status, 0);
    EXPECT_EQ(run_tool({"info", path("d.grf")}).out,
              "format: grf\nversion: 3.0\nentries: 4\nunused: 0 bytes (0.0 %)\n");
    const auto listed = run_tool({"list", path("d.grf")});
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 4);
    ASSERT_EQ(run_tool({"extract", path("d.grf"), "data\\caf\xC3\xA9.txt", path("out")}).status, 0);
    EXPECT_EQ(read_file(path("out")), std::string(100000, 'c'));

    using namespace archive::grf::testing;
    // The table holds a folder entry and a file entry with flags 0x80. The file's stored sizes are
    // 5 compressed, 8 aligned and 9 unpacked.
    const std::string table = raw_table(
        {{.name = "data\\sprite", .flags = 0},
         {.name = "data\\sprite\\a.spr", .size_compressed = 5, .aligned = 8, .size = 9, .flags = 0x80}},
        true);
    // The eight bytes of data fill exactly the aligned size of the one file entry.
    write_file(folder_ / "sealed.grf", raw_grf_300({.file_count = 2}, "SEALED!!", table_block_300(table)));
    EXPECT_EQ(run_tool({"info", path("sealed.grf")}).out,
              "format: grf\nversion: 3.0\nentries: 2\nunused: 0 bytes (0.0 %)\n");
    // The folder prints dashes and gains a trailing backslash. The file's stored column shows the
    // aligned size 8, not the compressed 5.
    EXPECT_EQ(run_tool({"list", path("sealed.grf")}).out,
              "-\t-\t-\tdata\\sprite\\\n46\t8\t9\tdata\\sprite\\a.spr\n");
    const auto extracted = run_tool({"extract", path("sealed.grf"), "data\\sprite\\a.spr", path("out")});
    // The flags 0x80 appear in decimal, as 128, in the error.
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.err,
              "Error: Failed to extract 'data\\sprite\\a.spr' from '" + path("sealed.grf") +
                  "': the entry is encrypted by the publisher (flags 128) and cannot be extracted\n");
}

// Folder entries (flags 0) have no content; encrypted ones (flags 3 or 5) cannot be inflated as stored.
TEST_F(PatchtoolTest, GrfFolderAndEncryptedEntries) {
    using namespace archive::grf::testing;
    // These are the same two entries as in the 0x300 test, built with raw_grf and with flags 3 on
    // the file.
    write_file(
        folder_ / "d.grf",
        raw_grf({{.name = "data\\sprite", .flags = 0},
                 {.name = "data\\sprite\\a.spr", .size_compressed = 5, .aligned = 8, .size = 9, .flags = 3}},
                "ENCRYPTD"));
    // Listing succeeds for the encrypted entry and shows its sizes like any other file.
    EXPECT_EQ(run_tool({"list", path("d.grf")}).out,
              "-\t-\t-\tdata\\sprite\\\n46\t8\t9\tdata\\sprite\\a.spr\n");
    const auto extracted = run_tool({"extract", path("d.grf"), "data\\sprite\\a.spr", path("out")});
    EXPECT_EQ(extracted.status, 1);
    // Extracting the encrypted entry by name is a failure, exit 1, with flags 3 named in the
    // message.
    EXPECT_EQ(extracted.err, "Error: Failed to extract 'data\\sprite\\a.spr' from '" + path("d.grf") +
                                 "': the entry is encrypted (flags 3) and cannot be extracted\n");
    // --all instead skips the entry, exits 0 and counts the skip. The folder entry is neither
    // extracted nor counted.
    const auto all = run_tool({"extract", path("d.grf"), "--all", "--out", path("all")});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "Extracted 0 entries into '" + path("all") + "'; skipped 1 encrypted entry\n");
    // Nothing is written for the folder entry or for the skipped file.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "all" / "data" / "sprite"));
}

// extract --all writes what one extract per entry writes, under names as list shows them.
TEST_F(PatchtoolTest, ExtractAllEqualsOneExtractPerEntry) {
    // The same comparison runs for a made GRF and a made THOR patch, each with an output folder
    // named after the archive.
    for (const char* archive : {"d.grf", "p.thor"}) {
        const std::string maker = std::string(archive) == "d.grf" ? "make-grf" : "make-thor";
        ASSERT_EQ(run_tool({maker, path(archive), "--from", path("files")}).status, 0) << archive;
        const auto all_folder = folder_ / (std::string(archive) + ".all");
        const auto extracted = run_tool({"extract", path(archive), "--all", "--out", all_folder.string()});
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        // The patch's integrity entry is an entry as any other.
        const int entries = maker == "make-grf" ? 4 : 5;
        // With more than one entry the message is plural; the single-entry case below says "1
        // entry".
        EXPECT_EQ(extracted.out,
                  "Extracted " + std::to_string(entries) + " entries into '" + all_folder.string() + "'\n");

        // Every name that list prints is extracted alone to one shared file and compared with its
        // --all copy. This checks that --all lays out names with backslashes as folders.
        std::istringstream listed(run_tool({"list", path(archive)}).out);
        int compared = 0;
        for (std::string line; std::getline(listed, line);) {
            // The name is everything after the last tab, so this assumes names hold no tab.
            const std::string name = line.substr(line.rfind('\t') + 1);
            ASSERT_EQ(run_tool({"extract", path(archive), name, path("one")}).status, 0) << name;
            std::string relative = name;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            EXPECT_EQ(read_file(all_folder / halvern::common::path_from_utf8(relative)),
                      read_file(path("one")))
                << name;
            ++compared;
        }
        // The matching count ties the number of list lines to the number that --all reported.
        EXPECT_EQ(compared, entries) << archive;
    }
    const auto filtered =
        run_tool({"extract", path("d.grf"), "--all", "--out", path("filtered"), "--prefix", "data\\sub"});
    EXPECT_EQ(filtered.out, "Extracted 1 entry into '" + path("filtered") + "'\n");
    EXPECT_TRUE(std::filesystem::exists(folder_ / "filtered" / "data" / "sub" / "empty.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "filtered" / "top.txt"));

    // Each combination is a usage error, exit 2: --all without --out, a name together with --all,
    // a name without an output path, and --prefix without --all.
    for (const std::vector<std::string>& unusable :
         {std::vector<std::string>{"extract", path("d.grf"), "--all"},
          {"extract", path("d.grf"), "top.txt", path("one"), "--all", "--out", path("x")},
          {"extract", path("d.grf"), "top.txt"},
          {"extract", path("d.grf"), "--prefix", "data"}}) {
        // The argument count is printed on failure to tell the cases apart.
        EXPECT_EQ(run_tool(unusable).status, 2) << unusable.size();
    }
}

TEST_F(PatchtoolTest, ReportsErrorsAndUsage) {
    // Each case pairs arguments with the expected status and the start of stderr; an empty start
    // leaves only the status checked.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err_start;
    };
    // Both a short junk file and 200 bytes of text must be rejected as neither format.
    write_file(folder_ / "junk", "neither format");
    write_file(folder_ / "prose", std::string(200, 'x'));
    // Another maker's signature, then merging 1, file count 1, mode 0x0101 and an empty target name.
    write_file(folder_ / "other.thor",
               "ASSF (C) 2007 Abcdef DEV" + std::string("\x01\x01\0\0\0\x01\x01\0", 8));
    const Case cases[] = {
        {{"info", path("absent.grf")}, 1, "Error: Failed to open '" + path("absent.grf") + "': io error: "},
        {{"list", path("junk")},
         1,
         "Error: Failed to open '" + path("junk") + "': not a GRF or THOR archive\n"},
        {{"info", path("prose")},
         1,
         "Error: Failed to open '" + path("prose") + "': not a GRF or THOR archive\n"},
        {{"apply", path("absent.thor"), "--game-dir", path("no-game")},
         1,
         "Error: Failed to apply '" + path("absent.thor") + "': Failed to open the game folder '" +
             path("no-game") + "': No such file or directory\n"},
        {{"info", path("other.thor")},
         1,
         "Error: Failed to open '" + path("other.thor") +
             "': failed to parse archive: Invalid THOR header mode\n"},
        {{"list", path("junk"), "--names", "no-such-code-page"},
         1,
         "Error: Cannot use --names no-such-code-page: Unknown character set"},
        {{"verify", path("absent.thor")},
         1,
         "Error: Failed to open '" + path("absent.thor") + "': io error: "},
        {{"make-thor", path("p.thor"), "--from", path("files"), "--remove", "top.txt"},
         1,
         "Error: Failed to write '" + path("p.thor") + "': failed to serialize data: Duplicate entry name"},
        {{}, 2, ""},
        {{"frobnicate"}, 2, ""},
        {{"info"}, 2, ""},
        {{"make-thor", path("p.thor")}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto outcome = run_tool(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // rfind(start, 0) == 0 tests that err begins with err_start. For io errors, the system's
        // own message after the prefix is left unchecked.
        EXPECT_EQ(outcome.err.rfind(c.err_start, 0), 0u) << outcome.err;
    }
    // The missing-entry case needs a valid patch, so one is made after the table has run.
    ASSERT_EQ(run_tool({"make-thor", path("p.thor"), "--from", path("files")}).status, 0);
    const auto missing = run_tool({"extract", path("p.thor"), "nope", path("out")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Error: Failed to extract 'nope' from '" + path("p.thor") +
                               "': failed to find file entry 'nope'\n");
    // --help succeeds with status 0, unlike running with no arguments, which is a usage error.
    EXPECT_EQ(run_tool({"--help"}).status, 0);
}

}  // namespace
}  // namespace halvern::patchtool
