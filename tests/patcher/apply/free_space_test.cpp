#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "src/patcher/apply/apply_patch.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/raw_thor.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::incompressible;
using testing::options_with;
using testing::PatchContents;
using testing::write_grf;
using testing::write_thor;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = 1 << 30;

// Every file below the folder with its bytes, to show that a refused patch changed nothing.
std::map<fs::path, std::string> snapshot(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        files[entry.path()] = entry.is_regular_file() ? read_file(entry.path()) : "<folder>";
    }
    return files;
}

// A disk with `bytes` free, which records the folders it is asked about.
struct SmallDisk {
    std::uint64_t bytes;
    std::vector<fs::path> asked = {};

    FreeSpace answer() {
        return [this](const fs::path& folder) -> common::Result<std::uint64_t> {
            asked.push_back(folder);
            return bytes;
        };
    }
};

enum class Mode { Loose, InPlace, Rebuild };

// A patch of loose files holding one file, "a.txt".
void write_loose_patch(const ScratchFolder& game, const std::string& content) {
    PatchContents patch;
    patch.files = {{"a.txt", content}};
    patch.merge = false;
    write_thor(game / "patch.thor", patch);
}

common::Status apply_with(const ScratchFolder& game, Mode mode, SmallDisk& disk) {
    return apply_patch(game.path(), game / "patch.thor", options_with(mode != Mode::Rebuild), {},
                       disk.answer());
}

TEST(FreeSpace, PatchThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
    for (const Mode mode : {Mode::Loose, Mode::InPlace, Mode::Rebuild}) {
        for (const bool archive_present : {true, false}) {
            ScratchFolder game;
            if (archive_present) write_grf(game / "data.grf", {{"data\\a.txt", "alpha"}});
            write_file(game / "keep.txt", "keep");
            PatchContents patch;
            patch.files = {{"data\\new.txt", "new"}};
            patch.removals = {"keep.txt", "data\\a.txt"};
            patch.merge = mode != Mode::Loose;
            write_thor(game / "patch.thor", patch);
            const auto before = snapshot(game.path());

            SmallDisk disk{10 * kMiB};
            const auto applied = apply_with(game, mode, disk);
            ASSERT_FALSE(applied);
            const std::string message = applied.error().full();
            const std::string context = mode == Mode::Loose ? ""
                                                            : "Failed to merge the patch into '" +
                                                                  (game / "data.grf").string() + "': ";
            EXPECT_TRUE(message.starts_with(context + "Not enough free space on the disk of '" +
                                            game.path().string() + "': "))
                << message;
            EXPECT_TRUE(message.ends_with(" needed, 10.0 MiB free")) << message;
            EXPECT_EQ(snapshot(game.path()), before) << message;
            EXPECT_EQ(disk.asked.front(), game.path());
        }
    }
}

// What a patch needs: the files it unpacks, each in whole 4 KiB clusters, or the stored bytes it merges;
// and 64 MiB to spare. Needed and free sizes that would read alike are shown in bytes.
TEST(FreeSpace, ThePatchNeedsItsContentAndRoomToSpare) {
    ScratchFolder game;
    write_loose_patch(game, "0123456789");

    SmallDisk disk{64 * kMiB + 4095};
    const auto applied = apply_with(game, Mode::Loose, disk);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().full(), "Not enough free space on the disk of '" + game.path().string() +
                                          "': 67112960 B needed, 67112959 B free");
    EXPECT_FALSE(fs::exists(game / "a.txt"));

    disk.bytes = 64 * kMiB + 4096;
    ASSERT_TRUE(apply_with(game, Mode::Loose, disk));
    EXPECT_EQ(read_file(game / "a.txt"), "0123456789");
}

// Entries may announce up to 4 GiB each and share one small stream: each counts with what it announces.
TEST(FreeSpace, EntriesSharingOneStreamCountOnceEachUnpacked) {
    using namespace archive::thor::testing;
    ScratchFolder game;
    const std::string stream = zlib("tiny");
    const auto stored = static_cast<std::uint32_t>(stream.size());
    std::string patch = raw_multiple_files(stream, kept_record("a.bin", kRawDataStart, stored, kGiB) +
                                                       kept_record("b.bin", kRawDataStart, stored, kGiB) +
                                                       kept_record("c.bin", kRawDataStart, stored, kGiB));
    patch[archive::thor::kMergingFlagPosition] = 0;
    write_file(game / "patch.thor", patch);

    SmallDisk disk{2 * kGiB};
    const auto applied = apply_with(game, Mode::Loose, disk);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().full(), "Not enough free space on the disk of '" + game.path().string() +
                                          "': 3.1 GiB needed, 2.0 GiB free");
}

// A merge copies stored bytes as they are, so what they unpack to does not count; a rebuild writes the
// whole archive anew beside the old one, which stays until the new one is complete.
TEST(FreeSpace, InPlaceNeedsThePatchAndARebuildTheWholeArchiveToo) {
    for (const Mode mode : {Mode::InPlace, Mode::Rebuild}) {
        ScratchFolder game;
        write_grf(game / "data.grf", {{"data\\big.bin", incompressible(64 << 10, 1)}});
        const std::string stream = archive::thor::testing::zlib(std::string(kMiB, 'x'));
        write_file(
            game / "patch.thor",
            archive::thor::testing::raw_multiple_files(
                stream, archive::thor::testing::kept_record(
                            "data\\huge.txt", archive::thor::testing::kRawDataStart,
                            static_cast<std::uint32_t>(stream.size()), static_cast<std::uint32_t>(kGiB))));
        SmallDisk disk{64 * kMiB + (32 << 10)};
        const auto applied = apply_with(game, mode, disk);
        if (mode == Mode::InPlace) {
            EXPECT_TRUE(applied) << applied.error().full();
        } else {
            ASSERT_FALSE(applied);
            EXPECT_NE(applied.error().full().find("Not enough free space"), std::string::npos);
        }
    }
}

TEST(FreeSpace, AFailedQueryRefusesThePatch) {
    ScratchFolder game;
    write_loose_patch(game, "a");
    const FreeSpace failing = [](const fs::path&) -> common::Result<std::uint64_t> {
        return common::fail("Device not ready");
    };
    const auto applied = apply_patch(game.path(), game / "patch.thor", options_with(true), {}, failing);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().full(), "Failed to read the free space on the disk of '" +
                                          game.path().string() + "': Device not ready");
    EXPECT_FALSE(fs::exists(game / "a.txt"));
}

}  // namespace
}  // namespace halvern::patcher
