// A version 0x200 archive stores positions in 32 bits: an update that could put its data or table past
// 4 GiB is refused before anything is written, in place or by a rebuild, and the archive stays as it was.
// The archive is written sparse, so no test writes gigabytes.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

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

// The first entry's stored bytes run from the header to 64 KiB short of 4 GiB; in version 0x300 a second
// one of 128 KiB follows, past 4 GiB. The table comes after them.
constexpr std::uint32_t kEntryLength = 0xFFFF0000u;
constexpr std::uint32_t kBeyondLength = 128 << 10;

std::uint64_t table_at(std::uint32_t version) {
    return archive::grf::kHeaderSize + kEntryLength +
           (version == archive::grf::kVersion300 ? kBeyondLength : 0);
}

// Only the header and the table hold bytes: the entries' are a hole in the file, never read.
void write_archive_near_the_limit(const fs::path& path, std::uint32_t version) {
    using namespace archive::grf::testing;
    const bool wide = version == archive::grf::kVersion300;
    std::vector<RawRecord> records = {{.name = "data\\huge.bin",
                                       .size_compressed = kEntryLength,
                                       .aligned = kEntryLength,
                                       .size = kEntryLength}};
    if (wide) {
        records.push_back({.name = "data\\beyond.bin",
                           .size_compressed = kBeyondLength,
                           .aligned = kBeyondLength,
                           .size = kBeyondLength,
                           .data_offset = kEntryLength});
    }
    const std::uint64_t table_offset = table_at(version) - archive::grf::kHeaderSize;
    write_file(
        path, wide ? raw_header_300({.table_offset = table_offset, .file_count = 2})
                   : raw_header({.table_offset = static_cast<std::uint32_t>(table_offset), .file_count = 1}));
    fs::resize_file(path, table_at(version));
    const std::string table = raw_table(records, wide);
    std::ofstream(path, std::ios::binary | std::ios::app)
        << (wide ? table_block_300(table) : table_block(table));
}

// What shows that the archive is untouched: its size, its header and its table.
struct Outline {
    std::uintmax_t size;
    std::string header;
    std::string table;

    friend bool operator==(const Outline&, const Outline&) = default;
};

Outline outline_of(const fs::path& path, std::uint32_t version) {
    std::ifstream file(path, std::ios::binary);
    std::string header(archive::grf::kHeaderSize, '\0');
    file.read(header.data(), static_cast<std::streamsize>(header.size()));
    file.seekg(static_cast<std::streamoff>(table_at(version)));
    std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return {fs::file_size(path), header, table};
}

// A disk that always has room, so that only the version's limit can refuse.
common::Result<std::uint64_t> ample_space(const fs::path&) { return std::uint64_t{1} << 50; }

std::string limit_message(const fs::path& grf) {
    return archive::grf::version_limit_message(common::utf8_of(grf));
}

TEST(VersionLimit, AnUpdateThatCouldPassFourGibIsRefusedWithNothingChanged) {
    for (const bool in_place : {true, false}) {
        ScratchFolder game;
        const fs::path grf = game / "data.grf";
        write_archive_near_the_limit(grf, archive::grf::kVersion200);
        const Outline before = outline_of(grf, archive::grf::kVersion200);
        PatchContents patch;
        patch.files = {{"data\\new.bin", incompressible(128 << 10, 1)}};
        write_thor(game / "patch.thor", patch);

        const auto applied =
            apply_patch(game.path(), game / "patch.thor", options_with(in_place), {}, ample_space);
        ASSERT_FALSE(applied) << in_place;
        EXPECT_TRUE(applied.error().full().ends_with(": " + limit_message(grf))) << applied.error().full();
        EXPECT_EQ(outline_of(grf, archive::grf::kVersion200), before) << in_place;
        EXPECT_FALSE(fs::exists(backup_path_of(grf))) << in_place;
    }
}

// Only what could pass the limit is refused: a small patch still goes in place after the table. Version
// 0x300 has no such limit: its archive grows on past 4 GiB.
TEST(VersionLimit, WhatFitsTheVersionIsStillApplied) {
    for (const std::uint32_t version : {archive::grf::kVersion200, archive::grf::kVersion300}) {
        ScratchFolder game;
        const fs::path grf = game / "data.grf";
        write_archive_near_the_limit(grf, version);
        PatchContents patch;
        patch.files = {{"data\\small.txt", "small"}};
        write_thor(game / "patch.thor", patch);

        ASSERT_TRUE(apply_patch(game.path(), game / "patch.thor", options_with(true), {}, ample_space));
        auto updated = archive::grf::GrfArchive::open(grf);
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->version(), version);
        EXPECT_EQ(updated->read_file_content("data\\small.txt").value(),
                  archive::Bytes({'s', 'm', 'a', 'l', 'l'}));
    }
}

// Converting to 0x200 an archive that already ends past 4 GiB is refused before the archive is touched.
TEST(VersionLimit, ConvertingPastTheLimitToVersion200IsRefused) {
    ScratchFolder game;
    const fs::path grf = game / "data.grf";
    write_archive_near_the_limit(grf, archive::grf::kVersion300);
    const Outline before = outline_of(grf, archive::grf::kVersion300);

    const auto converted = rewrite_grf(grf, archive::grf::kVersion200, {}, ample_space);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().full(), limit_message(grf));
    EXPECT_EQ(outline_of(grf, archive::grf::kVersion300), before);
    EXPECT_FALSE(fs::exists(backup_path_of(grf)));
}

}  // namespace
}  // namespace halvern::patcher
