// A version 0x200 archive stores positions in 32 bits: an update that could put its data or table past
// 4 GiB is refused before anything is written, in place or by a rebuild, and the archive stays as it was.
// The archive is written sparse, so no test writes gigabytes.

#include <gtest/gtest.h>

#include <fstream>

#include "archive/grf/version_limit.hpp"
#include "src/common/utf8_path.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/raw_grf.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::incompressible;
using testing::options_with;
using testing::PatchContents;
using testing::write_thor;

// The one entry's stored bytes run from the header to 64 KiB short of 4 GiB; the table follows them.
constexpr std::uint32_t kEntryLength = 0xFFFF0000u;
constexpr std::uint64_t kTableAt = archive::grf::kHeaderSize + kEntryLength;

// Only the header and the table hold bytes: the entry's are a hole in the file, never read.
void write_archive_near_the_limit(const fs::path& path) {
    using namespace archive::grf::testing;
    write_file(path, raw_header({.table_offset = kEntryLength, .file_count = 1}));
    fs::resize_file(path, kTableAt);
    std::ofstream(path, std::ios::binary | std::ios::app)
        << table_block(raw_table({{.name = "data\\huge.bin",
                                   .size_compressed = kEntryLength,
                                   .aligned = kEntryLength,
                                   .size = kEntryLength}}));
}

// What shows that the archive is untouched: its size, its header and its table.
struct Outline {
    std::uintmax_t size;
    std::string header;
    std::string table;

    friend bool operator==(const Outline&, const Outline&) = default;
};

Outline outline_of(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string header(archive::grf::kHeaderSize, '\0');
    file.read(header.data(), static_cast<std::streamsize>(header.size()));
    file.seekg(static_cast<std::streamoff>(kTableAt));
    std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return {fs::file_size(path), header, table};
}

// A disk that always has room, so that only the version's limit can refuse.
common::Result<std::uint64_t> ample_space(const fs::path&) { return std::uint64_t{1} << 50; }

TEST(VersionLimit, AnUpdateThatCouldPassFourGibIsRefusedWithNothingChanged) {
    for (const bool in_place : {true, false}) {
        ScratchFolder game;
        const fs::path grf = game / "data.grf";
        write_archive_near_the_limit(grf);
        const Outline before = outline_of(grf);
        PatchContents patch;
        patch.files = {{"data\\new.bin", incompressible(128 << 10, 1)}};
        write_thor(game / "patch.thor", patch);

        const auto applied =
            apply_patch(game.path(), game / "patch.thor", options_with(in_place), {}, ample_space);
        ASSERT_FALSE(applied) << in_place;
        EXPECT_TRUE(applied.error().full().ends_with(
            ": " + archive::grf::version_limit_message(common::utf8_of(grf))))
            << applied.error().full();
        EXPECT_EQ(outline_of(grf), before) << in_place;
        EXPECT_FALSE(fs::exists(backup_path_of(grf))) << in_place;
    }
}

// Only what could pass the limit is refused: a small patch still goes in place after the table.
TEST(VersionLimit, ASmallPatchStillFitsUnderTheLimit) {
    ScratchFolder game;
    const fs::path grf = game / "data.grf";
    write_archive_near_the_limit(grf);
    PatchContents patch;
    patch.files = {{"data\\small.txt", "small"}};
    write_thor(game / "patch.thor", patch);

    ASSERT_TRUE(apply_patch(game.path(), game / "patch.thor", options_with(true), {}, ample_space));
    auto updated = archive::grf::GrfArchive::open(grf);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->entries().size(), 2u);
    EXPECT_EQ(updated->read_file_content("data\\small.txt").value(),
              archive::Bytes({'s', 'm', 'a', 'l', 'l'}));
    EXPECT_LE(fs::file_size(grf), archive::grf::kVersion200MaxEnd);
}

}  // namespace
}  // namespace halvern::patcher
