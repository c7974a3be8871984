// An archive written anew (repacked, or converted to another version) keeps every entry: its stored bytes
// and its record, only its place changes; the holes that updates in place left are gone.

#include <gtest/gtest.h>

#include <map>

#include "archive/grf/builder.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/raw_grf.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::grf::GrfArchive;
using archive::grf::GrfFileEntry;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::incompressible;
using testing::options_with;
using testing::PatchContents;
using testing::write_thor;

// Each entry's record with its offset left out, and its stored bytes.
using KeptEntries = std::map<std::string, std::pair<GrfFileEntry, std::string>>;

KeptEntries kept_entries(const fs::path& path) {
    const std::string bytes = read_file(path);
    KeptEntries kept;
    const auto archive = GrfArchive::open(path);
    for (GrfFileEntry entry : archive.value().entries()) {
        std::string stored = bytes.substr(entry.offset, entry.size_compressed_aligned);
        entry.offset = 0;
        kept[entry.relative_path] = {entry, std::move(stored)};
    }
    return kept;
}

std::uint64_t unused_in(const fs::path& path) {
    return archive::grf::unused_bytes(GrfArchive::open(path).value(), fs::file_size(path)).value();
}

// Folder entries (flags 0) and encrypted entries (flags 3 and 5) whose lengths differ, which the game
// relies on, beside entries that patches replace in place, leaving holes.
class Rewrite : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace archive::grf::testing;
        write_file(
            grf(),
            raw_grf({{.name = "data\\folder", .flags = 0},
                     {.name = "data\\mixed", .size_compressed = 5, .aligned = 8, .size = 9, .flags = 3},
                     {.name = "data\\header",
                      .size_compressed = 3,
                      .aligned = 4,
                      .size = 7,
                      .flags = 5,
                      .data_offset = 8}},
                    "MMMMMMMMHHHH"));
        for (unsigned version = 1; version <= 3; ++version) {
            PatchContents patch;
            patch.files = {{"data\\replaced.bin", incompressible(1000 * version, version)},
                           {"data\\added" + std::to_string(version), incompressible(300, 10 + version)}};
            write_thor(game_ / "patch.thor", patch);
            ASSERT_TRUE(apply_patch(game_.path(), game_ / "patch.thor", options_with(true)));
        }
    }

    fs::path grf() const { return game_ / "data.grf"; }

    ScratchFolder game_;
};

TEST_F(Rewrite, RepackReclaimsTheHolesAndKeepsEveryEntry) {
    const KeptEntries before = kept_entries(grf());
    const std::uint64_t size_before = fs::file_size(grf());
    ASSERT_GT(unused_in(grf()), 0u);

    const auto sizes = rewrite_grf(grf(), std::nullopt);
    ASSERT_TRUE(sizes) << sizes.error().full();
    EXPECT_EQ(sizes->before, size_before);
    EXPECT_EQ(sizes->after, fs::file_size(grf()));
    EXPECT_LT(sizes->after, sizes->before);
    EXPECT_EQ(unused_in(grf()), 0u);
    EXPECT_EQ(kept_entries(grf()), before);
    EXPECT_EQ(GrfArchive::open(grf())->version(), archive::grf::kVersion200);
    EXPECT_FALSE(fs::exists(backup_path_of(grf())));
}

// Converted to 0x300, repacked there, and back to 0x200: the same entries each time.
TEST_F(Rewrite, ConvertBothWaysKeepsEveryEntry) {
    const KeptEntries before = kept_entries(grf());
    struct Step {
        std::optional<std::uint32_t> version;
        std::uint32_t expected;
    };
    const Step steps[] = {{archive::grf::kVersion300, archive::grf::kVersion300},
                          {std::nullopt, archive::grf::kVersion300},
                          {archive::grf::kVersion200, archive::grf::kVersion200}};
    for (const Step& step : steps) {
        const auto sizes = rewrite_grf(grf(), step.version);
        ASSERT_TRUE(sizes) << sizes.error().full();
        EXPECT_EQ(GrfArchive::open(grf())->version(), step.expected);
        EXPECT_EQ(kept_entries(grf()), before) << step.expected;
        EXPECT_EQ(unused_in(grf()), 0u) << step.expected;
        EXPECT_FALSE(fs::exists(backup_path_of(grf())));
    }
}

}  // namespace
}  // namespace halvern::patcher
