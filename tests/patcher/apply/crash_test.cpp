// Kills a process that applies a large patch in place at many moments and checks after each kill that
// the archive opens and holds either the old or the new set of entries, each with its whole content.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/platform/child_process.hpp"
#include "tests/archive/scratch_folder.hpp"
#include "tests/patcher/apply/archive_fixtures.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::ScratchFolder;
using testing::Contents;
using testing::PatchSpec;
using testing::read_grf;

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
    PatchSpec patch;
};

States make_states() {
    States states;
    for (unsigned i = 0; i < 120; ++i) {
        states.old_state["data\\file" + std::to_string(i)] = varied_content(20000 + 997 * (i % 40), i);
    }
    states.new_state = states.old_state;
    for (unsigned i = 0; i < 120; i += 3) {  // replaced, some larger and some smaller
        const std::string name = "data\\file" + std::to_string(i);
        const std::string content = varied_content(i % 2 ? 60000 : 8000, 1000 + i);
        states.patch.files[name] = content;
        states.new_state[name] = content;
    }
    for (unsigned i = 1; i < 120; i += 7) {  // removed
        const std::string name = "data\\file" + std::to_string(i);
        if (states.patch.files.count(name)) continue;
        states.patch.removals.insert(name);
        states.new_state.erase(name);
    }
    for (unsigned i = 0; i < 40; ++i) {  // added
        const std::string name = "data\\new" + std::to_string(i);
        states.patch.files[name] = varied_content(30000, 5000 + i);
        states.new_state[name] = states.patch.files[name];
    }
    return states;
}

TEST(InPlaceCrash, KilledAtAnyMomentLeavesTheOldOrTheNewArchive) {
    ScratchFolder folder;
    const States states = make_states();
    testing::write_grf(folder / "original.grf", states.old_state);
    testing::write_thor(folder / "patch.thor", states.patch);
    fs::create_directories(folder / "game");
    const fs::path grf = folder / "game" / "data.grf";
    const auto run_child = [&] {
        fs::copy_file(folder / "original.grf", grf, fs::copy_options::overwrite_existing);
        return platform::ChildProcess::start(APPLY_CHILD_PATH,
                                             {(folder / "game").string(), (folder / "patch.thor").string()});
    };

    // One undisturbed run gives the span of time over which the kills are spread.
    const auto started = std::chrono::steady_clock::now();
    auto child = run_child();
    ASSERT_TRUE(child);
    ASSERT_EQ(child->wait(), 0);
    const auto span = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(read_grf(grf), states.new_state);

    constexpr int kKills = 24;
    int old_seen = 0;
    int new_seen = 0;
    for (int i = 0; i < kKills; ++i) {
        auto victim = run_child();
        ASSERT_TRUE(victim);
        std::this_thread::sleep_for(span * (i + 1) / (kKills + 1));
        victim->kill();
        victim->wait();
        const Contents after = read_grf(grf);
        const bool is_old = after == states.old_state;
        const bool is_new = after == states.new_state;
        ASSERT_TRUE(is_old || is_new) << "kill " << i << " left " << after.size() << " entries, first "
                                      << (after.empty() ? "" : after.begin()->first);
        old_seen += is_old;
        new_seen += is_new;
    }
    std::cout << "kills leaving the old archive: " << old_seen << ", the new archive: " << new_seen << '\n';
}

}  // namespace
}  // namespace halvern::patcher
