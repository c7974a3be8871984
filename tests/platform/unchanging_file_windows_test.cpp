// A file held unchanging: no one writes, renames or deletes it while it is held, and it cannot be held
// while someone writes it.

#include <windows.h>

#include <gtest/gtest.h>

#include "src/platform/file.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::platform {
namespace {

namespace fs = std::filesystem;

// Opens with every sharing flag, so a failure can come only from the holder's sharing mode denying
// the access asked for.
HANDLE open_for(const fs::path& path, DWORD access) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The handle is closed at once, so this check does not itself block the checks after it.
bool can_open_for(const fs::path& path, DWORD access) {
    HANDLE handle = open_for(path, access);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
}

TEST(UnchangingFile, NoOneWritesRenamesOrDeletesItWhileItIsHeld) {
    archive::testing::ScratchFolder scratch;
    const fs::path installer = scratch / "installer.exe";
    archive::testing::write_file(installer, "checked bytes");
    {
        const auto held = UnchangingFile::open(installer);
        ASSERT_TRUE(held) << held.error().full();
        EXPECT_TRUE(can_open_for(installer, GENERIC_READ));
        // Reading is still shared, but write and delete access are refused while the file is held.
        EXPECT_FALSE(can_open_for(installer, GENERIC_WRITE));
        EXPECT_FALSE(can_open_for(installer, DELETE));
        EXPECT_FALSE(::DeleteFileW(installer.c_str()));
        EXPECT_FALSE(::MoveFileExW(installer.c_str(), (scratch / "moved.exe").c_str(), 0));
        EXPECT_EQ(archive::testing::read_file(installer), "checked bytes");
    }
    // Once held leaves scope, write access and deletion succeed again, so the file is let go when
    // its holder is destroyed.
    EXPECT_TRUE(can_open_for(installer, GENERIC_WRITE));
    EXPECT_TRUE(::DeleteFileW(installer.c_str()));
}

TEST(UnchangingFile, AFileSomeoneWritesCannotBeHeld) {
    archive::testing::ScratchFolder scratch;
    const fs::path installer = scratch / "installer.exe";
    archive::testing::write_file(installer, "bytes");
    HANDLE writer = open_for(installer, GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // An open write handle makes holding fail; once that handle is closed, the same open succeeds.
    EXPECT_FALSE(UnchangingFile::open(installer));
    ::CloseHandle(writer);
    EXPECT_TRUE(UnchangingFile::open(installer));
}

}  // namespace
}  // namespace halvern::platform
