// patchtool says what is wrong instead of treating a broken or unreadable archive as an empty one: cut-off
// patches, version 1.x archives, archives of the other format, tables beyond the end of the file, entries
// that do not unpack and entries encrypted by an archive editor.

#include <sstream>

#include <gtest/gtest.h>

#include "archive/thor/thor_archive.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/raw_grf.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/tools/run_tool.hpp"

namespace halvern::patchtool {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using halvern::patcher::testing::Contents;
using halvern::patcher::testing::write_grf;
using halvern::patcher::testing::write_thor;
using namespace archive::grf::testing;

using testing::run_tool;

// Each test gets a scratch folder with an empty game folder in it, so apply and extract can be
// seen to have written nothing.
class PatchtoolRefusalTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    // The game folder must exist for this check, and SetUp creates it.
    bool game_folder_empty() const { return fs::is_empty(folder_ / "game"); }

    void SetUp() override { fs::create_directories(folder_ / "game"); }

    ScratchFolder folder_;
};

// Each command that reads the archive, with the archive as its argument.
std::vector<std::vector<std::string>> reading_commands(const std::string& archive,
                                                       const std::string& scratch) {
    // Four invocations, including a single extract and an extract of everything, all of which must
    // read the archive first.
    return {{"info", archive},
            {"list", archive},
            {"extract", archive, "a.txt", scratch + "/out"},
            {"extract", archive, "--all", "--out", scratch + "/all"}};
}

TEST_F(PatchtoolRefusalTest, CutOffPatchIsRefusedByEveryCommand) {
    write_thor(folder_ / "whole.thor", {{{"a.txt", std::string(50000, 'a')}, {"b.txt", "bee"}}});
    const std::string whole = read_file(folder_ / "whole.thor");
    // Taken from the intact patch, so that one cut can land exactly one byte into the table.
    const auto table = *archive::thor::ThorArchive::open(folder_ / "whole.thor")->table_location();
    // There are three cuts: at 30 bytes, at half the file, and one byte past the start of the
    // table.
    for (const std::size_t cut :
         {std::size_t{30}, whole.size() / 2, static_cast<std::size_t>(table.offset) + 1}) {
        write_file(folder_ / "cut.thor", whole.substr(0, cut));
        auto commands = reading_commands(path("cut.thor"), folder_.path().string());
        commands.push_back({"verify", path("cut.thor")});
        commands.push_back({"apply", path("cut.thor"), "--game-dir", path("game")});
        for (const auto& arguments : commands) {
            const auto outcome = run_tool(arguments);
            EXPECT_EQ(outcome.status, 1) << arguments[0] << " at " << cut;
            // Cuts below 40 bytes (here only the 30-byte one) must fail on the header. The others
            // must fail on the entry table.
            const char* cause = cut < 40 ? "failed to parse archive: Failed to parse THOR"
                                         : "failed to parse archive: Archive is malformed: the entry table";
            EXPECT_NE(outcome.err.find(cause), std::string::npos)
                << arguments[0] << " at " << cut << ": " << outcome.err;
        }
        // No command, apply included, left a file in the game folder for any cut.
        EXPECT_TRUE(game_folder_empty()) << cut;
        EXPECT_FALSE(fs::exists(folder_ / "out"));
    }
}

TEST_F(PatchtoolRefusalTest, VersionOneArchiveIsNamedByEveryCommand) {
    // A version 1.x header that claims one file, followed by a few bytes of data.
    write_file(folder_ / "old.grf", raw_header({.minor = 3, .major = 1, .file_count = 1}) + "1.x data");
    write_grf(folder_ / "new.grf", {{"a.txt", "alpha"}});
    auto commands = reading_commands(path("old.grf"), folder_.path().string());
    commands.push_back({"diff", path("old.grf"), path("new.grf"), path("p.thor")});
    // diff is run with the old archive on each side, so it must be named whichever position it
    // holds.
    commands.push_back({"diff", path("new.grf"), path("old.grf"), path("p.thor")});
    commands.push_back({"repack", path("old.grf")});
    commands.push_back({"convert", "--version", "0x300", path("old.grf")});
    const std::string old_bytes = read_file(folder_ / "old.grf");
    for (const auto& arguments : commands) {
        const auto outcome = run_tool(arguments);
        EXPECT_EQ(outcome.status, 1) << arguments[0];
        EXPECT_NE(outcome.err.find("Failed to open '" + path("old.grf") +
                                   "': a version 1.x archive does not list its entries\n"),
                  std::string::npos)
            << arguments[0] << ": " << outcome.err;
        // Nothing reaches standard output: no partial listing or info comes before the failure.
        EXPECT_EQ(outcome.out, "") << arguments[0];
    }
    // repack and convert, which rewrite archives, left this one byte for byte as it was.
    EXPECT_EQ(read_file(folder_ / "old.grf"), old_bytes);
}

TEST_F(PatchtoolRefusalTest, ArchiveOfTheOtherFormatIsNamed) {
    write_grf(folder_ / "x.grf", {{"a.txt", "alpha"}});
    write_thor(folder_ / "p.thor", {{{"a.txt", "alpha"}}});
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // Commands that take only THOR patches are given a GRF, and those that take only GRF archives
    // are given a THOR, each with its exact message.
    const Case cases[] = {
        {{"verify", path("x.grf")}, "Error: '" + path("x.grf") + "' is a GRF archive, not a THOR patch\n"},
        {{"apply", path("x.grf"), "--game-dir", path("game")},
         "Error: '" + path("x.grf") + "' is a GRF archive, not a THOR patch\n"},
        {{"diff", path("p.thor"), path("x.grf"), path("out.thor")},
         "Error: '" + path("p.thor") + "' is a THOR patch, not a GRF archive\n"},
        {{"repack", path("p.thor")}, "Error: '" + path("p.thor") + "' is a THOR patch, not a GRF archive\n"},
        {{"convert", "--version", "0x300", path("p.thor")},
         "Error: '" + path("p.thor") + "' is a THOR patch, not a GRF archive\n"},
    };
    for (const auto& c : cases) {
        const auto outcome = run_tool(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.arguments[0];
        EXPECT_EQ(outcome.err, c.err);
    }
    EXPECT_TRUE(game_folder_empty());
    // diff stopped before writing its output patch.
    EXPECT_FALSE(fs::exists(folder_ / "out.thor"));
}

TEST_F(PatchtoolRefusalTest, TableBeyondTheEndOfTheFileIsNamed) {
    // By the expected text, the header is 46 bytes and the table offset counts from its end. That
    // gives 5000 + 46 = 5046, beyond a file of 46 + 4 = 50 bytes.
    write_file(folder_ / "t.grf", raw_header({.table_offset = 5000, .file_count = 1}) + "data");
    const auto outcome = run_tool({"info", path("t.grf")});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Error: Failed to open '" + path("t.grf") +
                  "': failed to parse archive: the file table at offset 5046 lies beyond the end "
                  "of the file (50 bytes)\n");
}

TEST_F(PatchtoolRefusalTest, VerifyChecksThatEveryEntryUnpacks) {
    const Contents files = {{"a.txt", std::string(3000, 'a')}, {"b.txt", "bee"}};
    // The first patch has an integrity list and the second has none, so verifying the second can
    // only unpack each entry.
    write_thor(folder_ / "listed.thor", {files});
    write_thor(folder_ / "unlisted.thor", {.files = files, .with_integrity = false});
    EXPECT_EQ(run_tool({"verify", path("listed.thor")}).out, "valid\n");
    const auto unlisted = run_tool({"verify", path("unlisted.thor")});
    EXPECT_EQ(unlisted.status, 0);
    EXPECT_EQ(unlisted.out, "no integrity list: checked that every entry unpacks\n");

    // Without a list, a stored stream that no longer inflates is still found, and named: here its zlib
    // header no longer checks.
    std::string bytes = read_file(folder_ / "unlisted.thor");
    const auto entry = *archive::thor::ThorArchive::open(folder_ / "unlisted.thor")->get_entry("a.txt");
    // Flipping the low bit of the second byte changes the zlib header's 16-bit value by one. It is
    // then no longer a multiple of 31, and inflating fails at once.
    bytes[entry.offset + 1] ^= 0x01;
    write_file(folder_ / "broken.thor", bytes);
    const auto broken = run_tool({"verify", path("broken.thor")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out.rfind("corrupt: the entry 'a.txt' does not unpack: ", 0), 0u) << broken.out;
}

TEST_F(PatchtoolRefusalTest, VerifyNamesTheEntryThatDoesNotMatchItsChecksum) {
    // The same length inflated, other content: only the checksum tells.
    write_thor(folder_ / "a.thor", {{{"a.txt", "alpha"}}});
    write_thor(folder_ / "b.thor", {{{"a.txt", "omega"}}});
    std::string bytes = read_file(folder_ / "a.thor");
    const auto a = *archive::thor::ThorArchive::open(folder_ / "a.thor")->get_entry("a.txt");
    const auto b = *archive::thor::ThorArchive::open(folder_ / "b.thor")->get_entry("a.txt");
    // Equal stored lengths let b's bytes take a's place without moving any offset or touching the
    // table, so the archive stays well formed.
    ASSERT_EQ(a.size_compressed, b.size_compressed);
    bytes.replace(a.offset, a.size_compressed,
                  read_file(folder_ / "b.thor").substr(b.offset, b.size_compressed));
    write_file(folder_ / "swapped.thor", bytes);
    const auto swapped = run_tool({"verify", path("swapped.thor")});
    EXPECT_EQ(swapped.status, 1);
    // A corrupt entry is reported on standard output with status 1, the same stream that says
    // "valid".
    EXPECT_EQ(swapped.out, "corrupt: the entry 'a.txt' does not match its checksum in the integrity list\n");
}

// Archive editors scramble the stored bytes of the entries they encrypt and mark the archive with an entry
// "__encryption.info"; what is left is no zlib stream.
TEST_F(PatchtoolRefusalTest, EntriesEncryptedByAnArchiveEditorAreNamed) {
    // One zlib stream of "alpha" (5 bytes inflated), and a copy with every byte XORed with 0x5A.
    const std::string stored = zlib_compress("alpha");
    std::string scrambled = stored;
    for (char& byte : scrambled) byte = static_cast<char>(byte ^ 0x5A);
    const auto length = static_cast<std::uint32_t>(stored.size());
    const auto record = [&](const std::string& name, std::uint32_t at) {
        // Both records use offset 0, so the marker entry shares a.txt's bytes. aligned equals the
        // stored length, so there is no padding.
        return RawRecord{
            .name = name, .size_compressed = length, .aligned = length, .size = 5, .data_offset = at};
    };
    write_file(folder_ / "scrambled.grf", raw_grf({record("a.txt", 0)}, scrambled));
    write_file(folder_ / "marked.grf", raw_grf({record("a.txt", 0), record("__encryption.info", 0)},
                                               stored.substr(0, 2) + scrambled.substr(2)));
    // A readable archive, so that diff gets past its first argument and reaches the encrypted one.
    write_grf(folder_ / "plain.grf", {{"a.txt", "other"}});
    for (const char* name : {"scrambled.grf", "marked.grf"}) {
        const auto extracted = run_tool({"extract", path(name), "a.txt", path("out")});
        EXPECT_EQ(extracted.status, 1) << name;
        EXPECT_EQ(extracted.err,
                  "Error: Failed to extract 'a.txt' from '" + path(name) +
                      "': the entry is encrypted by an archive editor and cannot be extracted\n");
        const auto compared = run_tool({"diff", path("plain.grf"), path(name), path("p.thor")});
        EXPECT_EQ(compared.status, 1) << name;
        // Only this part of diff's message is fixed by the test.
        EXPECT_NE(compared.err.find("': the entry is encrypted by an archive editor in '" + path(name) + "'"),
                  std::string::npos)
            << compared.err;
    }
    // Neither extract wrote its output.
    EXPECT_FALSE(fs::exists(folder_ / "out"));
}

TEST_F(PatchtoolRefusalTest, ApplyWithoutCreatingNamesTheMissingArchive) {
    write_thor(folder_ / "p.thor", {{{"a.txt", "alpha"}}});
    // Both runs pass --no-create-grf. The second adds --rebuild, and the refusal must read the
    // same with it.
    for (const char* mode : {"--no-create-grf", "--rebuild"}) {
        std::vector<std::string> arguments = {"apply", path("p.thor"), "--game-dir", path("game"),
                                              "--no-create-grf"};
        if (std::string(mode) == "--rebuild") arguments.push_back(mode);
        const auto outcome = run_tool(arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "Error: Failed to apply '" + path("p.thor") +
                                   "': Failed to merge the patch into '" +
                                   (folder_ / "game" / "data.grf").string() +
                                   "': 'data.grf' does not exist and creating it is off\n");
        // Neither mode created anything in the game folder.
        EXPECT_TRUE(game_folder_empty());
    }
}

}  // namespace
}  // namespace halvern::patchtool
