// Applying a patch through files on disk that fail on purpose: every write and every sync fails in turn.
// After each failure the game data is the old or the new state, the error names the file that failed,
// and applying again without faults finishes with the new state.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "src/common/utf8_path.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "src/patcher/apply/game_path.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/faulty_files.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::Faults;
using archive::testing::FaultyFiles;
using archive::testing::ScratchFolder;
using testing::Contents;
using testing::incompressible;
using testing::PatchContents;

// The platform's syncs, each counted first and failing where the faults say.
Durability faulty_durability(FaultyFiles& files) {
    return {[&files](const fs::path& path) {
                const auto failure = files.sync(path);
                return failure ? failure : platform::sync_file(path);
            },
            [&files](const fs::path& path) {
                const auto failure = files.sync(path);
                return failure ? failure : platform::sync_entry(path);
            },
            &files};
}

// One of the ways a patch is written into the game folder.
struct Writer {
    const char* name;
    ApplyOptions options;
    // Puts the old state into the game folder.
    std::function<void(const fs::path& game)> reset;
    // "old" or "new" when the game folder holds that state, "mixed" when each file holds one of them;
    // otherwise what is wrong.
    std::function<std::string(const fs::path& game)> judge;
    bool mixed_allowed = false;
};

// Every fault that a run with `writes` writes and `syncs` syncs meets, one at a time.
std::vector<Faults> each_fault(std::uint64_t writes, std::uint64_t syncs) {
    std::vector<Faults> faults;
    for (std::uint64_t write = 1; write <= writes; ++write) faults.push_back({.failing_write = write});
    for (std::uint64_t sync = 1; sync <= syncs; ++sync) faults.push_back({.failing_sync = sync});
    return faults;
}

// A failure names the file it met, or, for a file written beside its destination first, the destination.
bool names_the_file(const common::Error& error, fs::path failed) {
    if (failed.extension() == ".partial") failed.replace_extension();
    return error.full().find(fmt::format("'{}'", common::utf8_of(failed))) != std::string::npos;
}

void expect_old_or_new_whichever_fault(const Writer& writer, const PatchContents& patch) {
    SCOPED_TRACE(writer.name);
    ScratchFolder folder;
    const fs::path game = folder / "game";
    const fs::path patch_path = folder / "patch.thor";
    testing::write_thor(patch_path, patch);
    const auto reset = [&] {
        fs::remove_all(game);
        fs::create_directories(game);
        writer.reset(game);
    };
    const auto apply = [&](FaultyFiles& files) {
        return apply_patch(game, patch_path, writer.options, faulty_durability(files));
    };

    reset();
    FaultyFiles counted;
    ASSERT_TRUE(apply(counted));
    ASSERT_EQ(writer.judge(game), "new");
    reset();
    FaultyFiles short_writes({.short_writes = true});
    ASSERT_TRUE(apply(short_writes));
    ASSERT_EQ(writer.judge(game), "new");

    for (const Faults& faults : each_fault(counted.writes(), counted.syncs())) {
        const std::string at = faults.failing_write ? "write " + std::to_string(faults.failing_write)
                                                    : "sync " + std::to_string(faults.failing_sync);
        reset();
        FaultyFiles files(faults);
        const auto applied = apply(files);
        const std::string state = writer.judge(game);
        ASSERT_TRUE(files.failed_file()) << at;
        if (applied) {
            // Only a sync whose failure leaves durability to the system is passed over.
            EXPECT_TRUE(faults.failing_sync) << at;
            EXPECT_EQ(state, "new") << at;
        } else {
            EXPECT_TRUE(state == "old" || state == "new" || (writer.mixed_allowed && state == "mixed"))
                << at << " left " << state;
            EXPECT_TRUE(names_the_file(applied.error(), *files.failed_file()))
                << at << ": " << applied.error().full();
        }
        FaultyFiles no_faults;
        ASSERT_TRUE(apply(no_faults)) << at;
        EXPECT_EQ(writer.judge(game), "new") << at;
    }
}

const Contents kOldArchive = {{"data\\a.txt", "alpha"},
                              {"data\\big.bin", incompressible(1100 << 10, 1)},
                              {"data\\c.txt", "charlie"},
                              {"data\\d.txt", "delta"}};

PatchContents archive_patch() {
    PatchContents patch;
    patch.files = {{"data\\a.txt", "alpha, a longer second version"},
                   {"data\\b.bin", incompressible(1200 << 10, 2)},
                   {"data\\e.txt", "echo"}};
    patch.removals = {"data\\c.txt"};
    return patch;
}

// The archive's entries, "old" or "new" if they are one of the states, where no archive counts as one
// without entries. A backup or a partial archive left beside it is wrong.
std::string judge_archive(const fs::path& grf, const Contents& old_state, const PatchContents& patch) {
    if (fs::exists(backup_path_of(grf))) return "a backup left";
    if (fs::exists(fs::path(grf) += ".partial")) return "a partial archive left";
    Contents new_state = old_state;
    for (const auto& name : patch.removals) new_state.erase(name);
    for (const auto& [name, content] : patch.files) new_state[name] = content;
    const Contents found = fs::exists(grf) ? testing::read_grf(grf) : Contents{};
    if (found == old_state) return "old";
    if (found == new_state) return "new";
    return std::to_string(found.size()) + " entries, first " + (found.empty() ? "" : found.begin()->first);
}

Writer archive_writer(const char* name, bool in_place, const Contents& old_state) {
    const auto grf = [](const fs::path& game) { return game / "data.grf"; };
    return {name, testing::options_with(in_place),
            [=](const fs::path& game) {
                if (!old_state.empty()) testing::write_grf(grf(game), old_state);
            },
            [=](const fs::path& game) { return judge_archive(grf(game), old_state, archive_patch()); }};
}

TEST(WriteFaults, LeaveTheOldOrTheNewArchive) {
    for (const Writer& writer :
         {archive_writer("in place", true, kOldArchive), archive_writer("rebuilt", false, kOldArchive),
          archive_writer("created", true, {})}) {
        expect_old_or_new_whichever_fault(writer, archive_patch());
    }
}

// Loose files are replaced one by one, each whole, so the files may be a mix of old and new ones.
TEST(WriteFaults, LeaveEachLooseFileOldOrNew) {
    const Contents old_files = {{"data\\a.txt", "alpha"},
                                {"data\\big.bin", incompressible(300 << 10, 3)},
                                {"data\\c.txt", "charlie"}};
    PatchContents patch;
    patch.merge = false;
    patch.files = {{"data\\a.txt", "alpha, a longer second version"},
                   {"data\\big.bin", incompressible(200 << 10, 4)},
                   {"data\\new\\e.txt", "echo"},
                   {"top.txt", "top"}};
    patch.removals = {"data\\c.txt"};

    const auto reset = [=](const fs::path& game) {
        for (const auto& [name, content] : old_files) {
            const fs::path path = path_inside_game_folder(game, name).value();
            fs::create_directories(path.parent_path());
            archive::testing::write_file(path, content);
        }
    };
    const auto judge = [=](const fs::path& game) -> std::string {
        for (const auto& entry : fs::recursive_directory_iterator(game)) {
            if (entry.path().extension() == ".partial") return "a partial file left";
        }
        bool any_old = false;
        bool any_new = false;
        const auto content_of = [](const Contents& state, const std::string& name) {
            const auto found = state.find(name);
            return found == state.end() ? std::string("<absent>") : found->second;
        };
        for (const auto& name :
             {"data\\a.txt", "data\\big.bin", "data\\c.txt", "data\\new\\e.txt", "top.txt"}) {
            const fs::path path = path_inside_game_folder(game, name).value();
            const std::string found = fs::exists(path) ? archive::testing::read_file(path) : "<absent>";
            const std::string old_content = content_of(old_files, name);
            const std::string new_content =
                patch.removals.count(name) ? "<absent>" : content_of(patch.files, name);
            if (found != old_content && found != new_content) return std::string(name) + " is torn";
            any_old = any_old || (found == old_content && found != new_content);
            any_new = any_new || (found == new_content && found != old_content);
        }
        return any_old && any_new ? "mixed" : any_new ? "new" : "old";
    };
    expect_old_or_new_whichever_fault({"loose files", testing::options_with(true), reset, judge, true},
                                      patch);
}

}  // namespace
}  // namespace halvern::patcher
