// The user's runtime folder and the update lock in it, against other users of a shared temporary folder.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/platform/file_lock.hpp"
#include "src/platform/temporary_directory.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::platform {
namespace {

using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
namespace fs = std::filesystem;

// A user id other than root's, given files by chown only when the tests run as root.
constexpr uid_t kOtherUser = 4242;

// A temporary folder shared by every user (sticky and writable by all, as /tmp), which the code under test
// sees as the system's, with no runtime folder of the session.
class SharedTemporaryFolder {
public:
    // Permissions all plus the sticky bit give mode 1777, as on /tmp. TMPDIR points the code's
    // temporary folder here, and XDG_RUNTIME_DIR is removed so that the fallback is taken.
    SharedTemporaryFolder() {
        fs::permissions(scratch_.path(), fs::perms::all | fs::perms::sticky_bit);
        environment_.set("TMPDIR", scratch_.path().string());
        environment_.unset("XDG_RUNTIME_DIR");
    }
    const fs::path& path() const { return scratch_.path(); }
    // The name the code under test is expected to use for this user, such as halvern-launcher-1000
    // for effective uid 1000.
    fs::path own_folder() const { return scratch_ / fmt::format("halvern-launcher-{}", ::geteuid()); }

private:
    ScratchFolder scratch_;
    webview2::testing::ScopedEnvironment environment_;
};

// Only root can chown a file to another user, so the cases that need another owner run only then.
bool can_give_files_away() { return ::geteuid() == 0; }

TEST(UserRuntimeDirectory, TheSessionsRuntimeFolderWhenAbsolute) {
    SharedTemporaryFolder temporary;
    webview2::testing::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(user_runtime_directory().value(), "/run/user/1000");

    // A relative XDG_RUNTIME_DIR is ignored, and the folder of the user's own in the temporary
    // folder is used instead.
    environment.set("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(user_runtime_directory().value(), temporary.own_folder());
}

TEST(UserRuntimeDirectory, OtherwiseAFolderOfTheUsersOwnInTheTemporaryFolder) {
    SharedTemporaryFolder temporary;
    const auto folder = user_runtime_directory();
    ASSERT_TRUE(folder) << folder.error().full();
    EXPECT_EQ(*folder, temporary.own_folder());
    // lstat rather than stat, so a symlink at that place would show as a link and not as its
    // target.
    struct stat status {};
    ASSERT_EQ(::lstat(folder->c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // Only the permission bits are compared, and they must allow the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());

    // The next start finds it again.
    EXPECT_EQ(user_runtime_directory().value(), *folder);
}

TEST(UserRuntimeDirectory, AFolderOthersCouldUseIsRefused) {
    struct Case {
        const char* planted;
        std::function<void(const fs::path& place, const fs::path& temporary)> plant;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"a link to a folder of the user's",
         [](const fs::path& place, const fs::path& temporary) {
             fs::create_directory(temporary / "elsewhere");
             fs::permissions(temporary / "elsewhere", fs::perms::owner_all);
             // The link's target is a private folder of the user, yet the link is still refused as
             // not a folder.
             fs::create_directory_symlink(temporary / "elsewhere", place);
         },
         "it is not a folder"},
        {"a file", [](const fs::path& place, const fs::path&) { write_file(place, "x"); },
         "it is not a folder"},
        {"a folder open to others",
         [](const fs::path& place, const fs::path&) {
             fs::create_directory(place);
             // owner_all plus others_all gives mode 707; the group bits stay clear, which is the
             // mode the reason text names.
             fs::permissions(place, fs::perms::owner_all | fs::perms::others_all);
         },
         "others may use it (mode 707)"},
        {"another user's folder",
         [](const fs::path& place, const fs::path&) {
             fs::create_directory(place);
             fs::permissions(place, fs::perms::owner_all);
             ASSERT_EQ(::chown(place.c_str(), kOtherUser, kOtherUser), 0);
         },
         fmt::format("it belongs to user {}", kOtherUser)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.planted);
        // The other-owner case needs chown, so it is skipped unless the tests run as root.
        if (test.reason.starts_with("it belongs") && !can_give_files_away()) continue;
        // Each case gets a fresh shared folder, so one case's planted entry never meets the next
        // case.
        SharedTemporaryFolder temporary;
        test.plant(temporary.own_folder(), temporary.path());
        const auto folder = user_runtime_directory();
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error().full(), fmt::format("The folder '{}' is not private to this user: {}",
                                                     temporary.own_folder().string(), test.reason));
    }
}

TEST(UpdateLockFile, ALinkPlantedAtTheLocksPlaceIsNotFollowed) {
    ScratchFolder scratch;
    write_file(scratch / "precious", "the player's bytes");
    fs::create_symlink(scratch / "precious", scratch / "Halvern.lock");
    fs::create_symlink(scratch / "not-yet", scratch / "Dangling.lock");

    // Both links are refused: one pointing at an existing file, one dangling.
    EXPECT_FALSE(ExclusiveFileLock::acquire(scratch / "Halvern.lock"));
    EXPECT_FALSE(ExclusiveFileLock::acquire(scratch / "Dangling.lock"));
    EXPECT_EQ(read_file(scratch / "precious"), "the player's bytes");
    // Nothing was written through the link, and nothing was created at the dangling link's target.
    EXPECT_FALSE(fs::exists(scratch / "not-yet"));
}

TEST(UpdateLockFile, AnExistingLockFileKeepsItsBytes) {
    ScratchFolder scratch;
    write_file(scratch / "Halvern.lock", "left by an older launcher");
    // Acquiring an existing lock file succeeds without truncating or rewriting it.
    EXPECT_TRUE(ExclusiveFileLock::acquire(scratch / "Halvern.lock"));
    EXPECT_EQ(read_file(scratch / "Halvern.lock"), "left by an older launcher");
}

TEST(UpdateLockFile, AnotherUsersLockDoesNotBlockThePlayer) {
    if (!can_give_files_away()) GTEST_SKIP() << "making another user's files needs root";
    SharedTemporaryFolder temporary;
    // Other users' launchers of the same name, each holding its lock: one at the name every user could
    // guess in the shared folder, one in that user's runtime folder.
    const auto shared_name = temporary.path() / "Halvern.lock";
    const auto other_folder = temporary.path() / fmt::format("halvern-launcher-{}", kOtherUser);
    fs::create_directory(other_folder);
    std::vector<ExclusiveFileLock> others_locks;
    // Each lock is taken while the file is still ours and then handed to the other user, so both
    // files exist and are held when the player's lookup starts.
    for (const auto& lock_file : {shared_name, other_folder / "Halvern.lock"}) {
        auto held = ExclusiveFileLock::acquire(lock_file);
        ASSERT_TRUE(held);
        others_locks.push_back(std::move(*held));
        ASSERT_EQ(::chown(lock_file.c_str(), kOtherUser, kOtherUser), 0);
    }
    // The other user's runtime folder now belongs to them and holds their lock.
    ASSERT_EQ(::chown(other_folder.c_str(), kOtherUser, kOtherUser), 0);

    const auto folder = user_runtime_directory();
    ASSERT_TRUE(folder) << folder.error().full();
    // The player's lock sits in their own runtime folder, so neither the shared name nor the other
    // user's folder blocks it.
    const auto players_lock = ExclusiveFileLock::acquire(*folder / "Halvern.lock");
    EXPECT_TRUE(players_lock) << players_lock.error().full();
}

}  // namespace
}  // namespace halvern::platform
