// Patching while the game runs: an archive another program holds open in a way that refuses the change is
// left exactly as it was, with a message that says why.

#include <windows.h>

#include <gtest/gtest.h>

#include "src/common/utf8_path.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using testing::Contents;

const Contents kOriginal = {{"data\\a.txt", "alpha"}, {"data\\b.txt", "bravo"}};

// An open handle of the game's on the archive, closed when it goes.
class HeldFile {
public:
    HeldFile(const fs::path& path, DWORD share)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

TEST(ApplyWhileTheGameRuns, AnArchiveHeldAgainstTheChangeIsLeftAsItWas) {
    struct Case {
        const char* held_as;
        DWORD share;
        bool in_place;
        bool refused;
    };
    const Case cases[] = {
        {"read, sharing reading only", FILE_SHARE_READ, true, true},
        {"read, sharing reading only", FILE_SHARE_READ, false, true},
        // Writing is shared, so the archive may be rewritten in place, but not renamed for a rebuild.
        {"read, sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, true, false},
        {"read, sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held_as) + (c.in_place ? ", in place" : ", rebuilt"));
        const ScratchFolder game;
        const fs::path grf = game / "data.grf";
        testing::write_grf(grf, kOriginal);
        testing::write_thor(game / "patch.thor", {{{"data\\b.txt", "bravo, patched"}}});
        const std::string before = read_file(grf);
        {
            const HeldFile held(grf, c.share);
            ASSERT_TRUE(held.held());
            const auto applied =
                apply_patch(game.path(), game / "patch.thor", testing::options_with(c.in_place));
            if (!c.refused) {
                EXPECT_TRUE(applied) << applied.error().full();
                continue;
            }
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error().full(), "Failed to merge the patch into '" + common::utf8_of(grf) +
                                                  "': 'data.grf' is in use by another program (is the game "
                                                  "running?)");
            EXPECT_EQ(read_file(grf), before);
            EXPECT_FALSE(fs::exists(backup_path_of(grf)));
        }
        // Once the game has let it go, the same patch goes in.
        ASSERT_TRUE(apply_patch(game.path(), game / "patch.thor", testing::options_with(c.in_place)));
        EXPECT_EQ(testing::read_grf(grf),
                  (Contents{{"data\\a.txt", "alpha"}, {"data\\b.txt", "bravo, patched"}}));
    }
}

}  // namespace
}  // namespace halvern::patcher
