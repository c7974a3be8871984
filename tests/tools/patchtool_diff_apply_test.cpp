// patchtool diff and apply: a patch made from two archive versions turns a copy of the old one into the
// new one, in place and by rebuild.

#include <sstream>

#include <gtest/gtest.h>

#include "archive/thor/thor_archive.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/raw_grf.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tools/patchtool/patchtool.hpp"

namespace halvern::patchtool {
namespace {

using archive::testing::ScratchFolder;
using archive::testing::write_file;
using halvern::patcher::testing::Contents;
using halvern::patcher::testing::read_grf;
using halvern::patcher::testing::write_grf;
using halvern::patcher::testing::write_thor;

// What a tool run gave back: its exit status and its error text. Standard output is dropped.
struct Outcome {
    int status;
    std::string err;
};

// Runs the tool in process, with string streams in place of the console, so the error text can be
// compared exactly.
Outcome run_tool(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(arguments, out, err);
    return {status, err.str()};
}

// Content that spans several inflate buffers and whose every piece differs.
std::string long_content(char seed) {
    std::string content;
    // With seed 'a' (97), the pieces begin "97," and "8016," (7919 + 97). Every piece ends in a
    // comma, so the whole content ends in one too.
    for (int i = 0; content.size() < 300'000; ++i) content += std::to_string(i * 7919 + seed) + ',';
    return content;
}

// One entry for each case a diff meets: unchanged, long and unchanged, changed at the same length,
// grown, long and changed at its end, and removed.
const Contents kOld = {
    {"data\\same.txt", "untouched"},
    {"data\\long.txt", long_content('a')},
    {"data\\changed.txt", "same length A"},
    {"data\\grown.txt", "short"},
    {"data\\long_changed.txt", long_content('a')},
    {"data\\removed.txt", "gone in the new version"},
};

Contents new_contents() {
    Contents contents = kOld;
    contents.erase("data\\removed.txt");
    contents["data\\changed.txt"] = "same length B";
    contents["data\\grown.txt"] = "much longer than before";
    // The comma that ends long_content becomes '!', so only the final stretch of the inflated
    // content differs.
    contents["data\\long_changed.txt"].back() = '!';  // differs in the last inflated piece only
    contents["data\\added\\new.txt"] = "new file";
    return contents;
}

// Stored bytes by name, as the archive holds them.
std::map<std::string, std::string> stored_bytes(const std::filesystem::path& path) {
    auto grf = archive::grf::GrfArchive::open(path);
    std::map<std::string, std::string> stored;
    for (const auto& entry : grf->entries()) {
        // The buffer is sized by the aligned stored length, and the read must fill all of it, so a
        // short read fails the test instead of yielding a shorter string.
        archive::Bytes bytes(entry.size_compressed_aligned);
        const auto read = grf->stored_bytes(entry)(bytes);
        EXPECT_TRUE(read && *read == bytes.size());
        stored[entry.relative_path] = std::string(bytes.begin(), bytes.end());
    }
    return stored;
}

class PatchtoolDiffApplyTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    ScratchFolder folder_;
};

TEST_F(PatchtoolDiffApplyTest, DiffTurnsACopyOfTheOldArchiveIntoTheNewOne) {
    write_grf(folder_ / "old.grf", kOld);
    // Compressed at another level, so that even the untouched entries are stored as other bytes.
    write_grf(folder_ / "new.grf", new_contents(), 1);
    // This checks that the untouched entries are stored as other bytes. Since same.txt and
    // long.txt are still absent from the patch below, the diff must compare inflated contents, not
    // stored bytes.
    ASSERT_NE(stored_bytes(folder_ / "old.grf").at("data\\same.txt"),
              stored_bytes(folder_ / "new.grf").at("data\\same.txt"));

    struct Case {
        std::vector<std::string> diff_options;
        std::vector<std::string> apply_options;
        std::string archive_name;
    };
    // The first case uses the defaults, so the patch targets data.grf and is applied in place. The
    // second names its target and is applied by rebuild.
    const Case cases[] = {
        {{}, {}, "data.grf"},
        {{"--target", "extra.grf"}, {"--rebuild"}, "extra.grf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive_name);
        std::vector<std::string> diff = {"diff", path("old.grf"), path("new.grf"), path("p.thor")};
        diff.insert(diff.end(), c.diff_options.begin(), c.diff_options.end());
        ASSERT_EQ(run_tool(diff).status, 0);
        ASSERT_EQ(run_tool({"verify", path("p.thor")}).status, 0);

        auto patch = archive::thor::ThorArchive::open(path("p.thor"));
        ASSERT_TRUE(patch);
        std::map<std::string, bool> removal_by_name;
        for (const auto& [name, entry] : patch->entries()) removal_by_name[name] = entry.is_removed;
        // The patch holds every changed or added entry, the removal marked as removed, and an
        // integrity list. Unchanged entries are absent.
        const std::map<std::string, bool> expected = {
            {"data.integrity", false},  {"data\\added\\new.txt", false},   {"data\\changed.txt", false},
            {"data\\grown.txt", false}, {"data\\long_changed.txt", false}, {"data\\removed.txt", true},
        };
        EXPECT_EQ(removal_by_name, expected);
        EXPECT_TRUE(patch->use_grf_merging());
        // Stored bytes travel unchanged.
        const auto new_stored = stored_bytes(folder_ / "new.grf");
        const auto added = *patch->get_entry("data\\added\\new.txt");
        // The offset and size_compressed from the patch's table cut the added entry out of the raw
        // patch file, and those bytes must equal its stored bytes in new.grf.
        EXPECT_EQ(archive::testing::read_file(path("p.thor")).substr(added.offset, added.size_compressed),
                  new_stored.at("data\\added\\new.txt"));

        const auto game = folder_ / ("game-" + c.archive_name);
        std::filesystem::create_directories(game);
        // Each case gets a fresh game folder holding a copy of the old archive under the name the
        // patch targets.
        std::filesystem::copy_file(folder_ / "old.grf", game / c.archive_name);
        std::vector<std::string> apply = {"apply", "--game-dir", game.string(), path("p.thor")};
        apply.insert(apply.end(), c.apply_options.begin(), c.apply_options.end());
        const auto applied = run_tool(apply);
        ASSERT_EQ(applied.status, 0) << applied.err;
        EXPECT_EQ(read_grf(game / c.archive_name), new_contents());
        // No backup is left behind once the apply succeeds.
        EXPECT_FALSE(std::filesystem::exists(game / (c.archive_name + ".bak")));
    }
}

TEST_F(PatchtoolDiffApplyTest, ApplyFollowsItsOptions) {
    write_thor(folder_ / "p.thor", {.files = {{"a.txt", "alpha"}}});
    const auto game = folder_ / "game";
    std::filesystem::create_directories(game);

    // The game folder has no archive, so --default-grf names the one to create, and data.grf is
    // not made.
    const auto created =
        run_tool({"apply", "--game-dir", game.string(), "--default-grf", "other.grf", path("p.thor")});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(read_grf(game / "other.grf"), (Contents{{"a.txt", "alpha"}}));
    EXPECT_FALSE(std::filesystem::exists(game / "data.grf"));

    // Without --default-grf the message names data.grf, and --no-create-grf refuses to make it.
    const auto refused = run_tool({"apply", "--game-dir", game.string(), "--no-create-grf", path("p.thor")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Error: Failed to apply '" + path("p.thor") +
                               "': Failed to merge the patch into '" + (game / "data.grf").string() +
                               "': 'data.grf' does not exist and creating it is off\n")
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(game / "data.grf"));
}

TEST_F(PatchtoolDiffApplyTest, ReportsWhatCannotBeCompared) {
    write_grf(folder_ / "new.grf", {{"a.txt", "alpha"}});
    // A header that claims version 1.x, which diff refuses before reading any entry.
    write_file(folder_ / "old1.grf", archive::grf::testing::raw_header({.minor = 3, .major = 1}));
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"diff", path("old1.grf"), path("new.grf"), path("p.thor")},
         "Error: Failed to open '" + path("old1.grf") +
             "': a version 1.x archive does not list its entries\n"},
        {{"diff", path("new.grf"), path("absent.grf"), path("p.thor")},
         "Error: Failed to open '" + path("absent.grf") + "': io error: "},
        {{"apply", "--game-dir", path("."), path("absent.thor")},
         "Error: Failed to apply '" + path("absent.thor") + "': Failed to open the patch '" +
             path("absent.thor") + "': io error: "},
    };
    for (const auto& c : cases) {
        const auto outcome = run_tool(c.arguments);
        EXPECT_EQ(outcome.status, 1);
        // Only the start of the text is compared, which leaves the system's own wording after "io
        // error: " free.
        EXPECT_EQ(outcome.err.rfind(c.err, 0), 0u) << outcome.err;
    }
}

}  // namespace
}  // namespace halvern::patchtool
