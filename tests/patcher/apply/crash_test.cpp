// Kills a process that installs a patch (applies it, then records it in the cache) at many moments and
// checks after each kill that nothing is lost: the game data is the old or the new state (loose files:
// each file old or new), and the cache never claims the patch while the data does not hold all of it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "src/patcher/apply/apply_patch.hpp"
#include "src/platform/child_process.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::Contents;
using testing::PatchContents;
using testing::read_grf;

const std::string kOldRecord = R"({"last_patch_index":1})";
const std::string kNewRecord = R"({"last_patch_index":2})";

std::string varied_content(std::size_t length, unsigned seed) {
    std::string text(length, '\0');
    for (auto& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>((seed >> 16) % 64 + 32);  // compresses somewhat, like real game data
    }
    return text;
}

struct States {
    Contents old_state;
    Contents new_state;
    PatchContents patch;
};

// `count` files in a few folders, of about `length` bytes; the patch replaces every third (some
// larger, some smaller), removes a few others and adds files in a new folder.
States make_states(unsigned count, std::size_t length) {
    const auto name = [](unsigned i) {
        return "data\\sub" + std::to_string(i % 4) + "\\file" + std::to_string(i);
    };
    States states;
    for (unsigned i = 0; i < count; ++i) {
        states.old_state[name(i)] = varied_content(length + length / 20 * (i % 40), i);
    }
    states.new_state = states.old_state;
    for (unsigned i = 0; i < count; i += 3) {
        const std::string content = varied_content(i % 2 ? length * 3 : length / 2, 1000 + i);
        states.patch.files[name(i)] = content;
        states.new_state[name(i)] = content;
    }
    for (unsigned i = 1; i < count; i += 7) {
        if (states.patch.files.count(name(i))) continue;
        states.patch.removals.insert(name(i));
        states.new_state.erase(name(i));
    }
    for (unsigned i = 0; i < count / 3; ++i) {
        const std::string added = "data\\added\\file" + std::to_string(i);
        states.patch.files[added] = varied_content(length, 5000 + i);
        states.new_state[added] = states.patch.files[added];
    }
    return states;
}

// How a game folder is judged after a run: "old", "new", "mixed" (loose files, each old or new), or a
// description of what is wrong.
using Judge = std::function<std::string()>;

std::string judge_contents(const Contents& found, const States& states) {
    if (found == states.old_state) return "old";
    if (found == states.new_state) return "new";
    return std::to_string(found.size()) + " entries, first " + (found.empty() ? "" : found.begin()->first);
}

// A game folder, reset to the old state before every run of the installing child.
class KilledInstall {
public:
    KilledInstall(const char* mode, States states, std::function<void(const ScratchFolder&)> reset)
        : mode_(mode), states_(std::move(states)), reset_(std::move(reset)) {
        testing::write_thor(folder_ / "patch.thor", states_.patch);
    }

    const ScratchFolder& folder() const { return folder_; }
    fs::path game() const { return folder_ / "game"; }
    const States& states() const { return states_; }

    // One undisturbed run, then `kills` runs killed at moments spread over its span. After each, `judge`
    // must find the old or the new state (or, when `mixed_allowed`, a mix), and the cache must not claim
    // the patch unless the state is new. `after_kill` may run what the next launch would.
    void run(int kills, const Judge& judge, bool mixed_allowed,
             const std::function<void()>& after_kill = {}) {
        const auto started = std::chrono::steady_clock::now();
        auto child = start(/*reset=*/true);
        ASSERT_TRUE(child);
        ASSERT_EQ(child->wait().value(), 0);
        const auto span = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(judge(), "new");
        ASSERT_EQ(read_file(cache()), kNewRecord);

        std::map<std::string, int> seen;
        for (int i = 0; i < kills; ++i) {
            auto victim = start(/*reset=*/true);
            ASSERT_TRUE(victim);
            std::this_thread::sleep_for(span * (i + 1) / (kills + 1));
            victim->kill();
            ASSERT_TRUE(victim->wait());
            const std::string state = judge();
            ASSERT_TRUE(state == "old" || state == "new" || (mixed_allowed && state == "mixed"))
                << "kill " << i << " left " << state;
            const std::string record = read_file(cache());
            ASSERT_TRUE(record == kOldRecord || record == kNewRecord) << "kill " << i << ": " << record;
            ASSERT_TRUE(record == kOldRecord || state == "new") << "kill " << i << ": the cache is ahead";
            ++seen[state];
            if (after_kill) after_kill();
        }
        for (const auto& [state, count] : seen)
            std::cout << "kills leaving " << state << ": " << count << '\n';
    }

    // Runs the child once more on what a kill left, as the next launch would, to its end.
    int finish() {
        auto child = start(/*reset=*/false);
        return child ? child->wait().value_or(-1) : -1;
    }

private:
    fs::path cache() const { return game() / "Halvern_Launcher.dat"; }

    common::Result<platform::ChildProcess> start(bool reset) {
        if (reset) {
            fs::remove_all(game());
            fs::create_directories(game());
            reset_(folder_);
            write_file(cache(), kOldRecord);
        }
        return platform::ChildProcess::start(
            INSTALL_CHILD_PATH,
            {mode_, game().string(), (folder_ / "patch.thor").string(), cache().string(), "2"});
    }

    ScratchFolder folder_;
    const char* mode_;
    States states_;
    std::function<void(const ScratchFolder&)> reset_;
};

// The archive is copied in place from one written once, in `version`.
KilledInstall archive_install(const char* mode, std::uint32_t version) {
    static const States states = make_states(120, 20000);
    return KilledInstall(mode, states, [version](const ScratchFolder& folder) {
        const fs::path original = folder / "original.grf";
        if (!fs::exists(original))
            testing::write_grf(original, states.old_state, archive::kDefaultCompressionLevel,
                               {.version = version});
        fs::copy_file(original, folder / "game" / "data.grf");
    });
}

// Both versions the launcher updates; an update keeps the archive's version.
constexpr std::uint32_t kVersions[] = {archive::grf::kVersion200, archive::grf::kVersion300};

// The archive's state as judge_contents gives it, unless it opens in another version.
std::string judge_archive(const fs::path& grf, std::uint32_t version, const States& states) {
    const auto opened = archive::grf::GrfArchive::open(grf);
    if (opened && opened->version() != version) return "version " + std::to_string(opened->version());
    return judge_contents(read_grf(grf), states);
}

TEST(InstallCrash, InPlaceLeavesTheOldOrTheNewArchive) {
    for (const std::uint32_t version : kVersions) {
        auto install = archive_install("in-place", version);
        const fs::path grf = install.game() / "data.grf";
        install.run(
            24, [&] { return judge_archive(grf, version, install.states()); }, false);
    }
}

// A kill during a rebuild may leave the player's archive in its backup; the next launch puts it back.
TEST(InstallCrash, RebuildLeavesTheOldOrTheNewArchiveAndTheNextRunFinishes) {
    for (const std::uint32_t version : kVersions) {
        auto install = archive_install("rebuild", version);
        const fs::path grf = install.game() / "data.grf";
        const auto archive_after_recovery = [&] {
            const bool opens = static_cast<bool>(archive::grf::GrfArchive::open(grf));
            return judge_archive(opens ? grf : backup_path_of(grf), version, install.states());
        };
        install.run(8, archive_after_recovery, false, [&] {
            ASSERT_EQ(install.finish(), 0);
            EXPECT_EQ(judge_archive(grf, version, install.states()), "new");
            EXPECT_FALSE(fs::exists(backup_path_of(grf)));
        });
    }
}

TEST(InstallCrash, LooseFilesAreEachOldOrNewAndTheCacheNeverAhead) {
    States states = make_states(60, 4000);
    states.patch.merge = false;
    const auto file_of = [](const fs::path& game, const std::string& name) {
        fs::path path = game;
        for (std::size_t start = 0, end; start <= name.size(); start = end + 1) {
            end = std::min(name.find('\\', start), name.size());
            path /= name.substr(start, end - start);
        }
        return path;
    };
    KilledInstall install("in-place", states, [&](const ScratchFolder& folder) {
        for (const auto& [name, content] : states.old_state) {
            const fs::path path = file_of(folder / "game", name);
            fs::create_directories(path.parent_path());
            write_file(path, content);
        }
    });
    const auto each_file = [&]() -> std::string {
        const auto content_in = [](const Contents& state,
                                   const std::string& name) -> std::optional<std::string> {
            const auto at = state.find(name);
            return at == state.end() ? std::nullopt : std::optional(at->second);
        };
        Contents names = states.old_state;
        names.insert(states.new_state.begin(), states.new_state.end());
        int old_files = 0;
        int new_files = 0;
        for (const auto& [name, unused] : names) {
            const fs::path path = file_of(install.game(), name);
            const auto found = fs::exists(path) ? std::optional(read_file(path)) : std::nullopt;
            const auto old_content = content_in(states.old_state, name);
            const auto new_content = content_in(states.new_state, name);
            if (found != old_content && found != new_content)
                return "file " + name + " is neither old nor new";
            old_files += old_content != new_content && found == old_content;
            new_files += old_content != new_content && found == new_content;
        }
        if (new_files == 0) return "old";
        return old_files == 0 ? "new" : "mixed";
    };
    install.run(12, each_file, true);
}

}  // namespace
}  // namespace halvern::patcher
