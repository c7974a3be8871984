/*
 * Checks free_disk_space on the system's temporary folder against that disk's capacity, and on a
 * path two levels under a missing folder, where the error must read as the system's own
 * missing-folder text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "src/platform/disk_space.hpp"
#include "tests/support/system_differences.hpp"

namespace halvern::platform {
namespace {

namespace fs = std::filesystem;

TEST(FreeDiskSpace, OfAFolderIsWhatItsDiskHasLeftAtMost) {
    const fs::path folder = fs::temp_directory_path();
    const auto available = free_disk_space(folder);
    ASSERT_TRUE(available) << available.error().full();
    EXPECT_GT(*available, 0u);
    // Only an upper bound is checked, since free space can change between the two calls.
    EXPECT_LE(*available, fs::space(folder).capacity);
}

TEST(FreeDiskSpace, OfAMissingFolderIsTheSystemsError) {
    const auto available = free_disk_space(fs::temp_directory_path() / "halvern-no-such-folder" / "below");
    ASSERT_FALSE(available);
    EXPECT_EQ(available.error().full(), testing::missing_folder_text());
}

}  // namespace
}  // namespace halvern::platform
