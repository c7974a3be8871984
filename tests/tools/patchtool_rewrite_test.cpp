// patchtool info, repack and convert: the unused bytes an update in place leaves, their reclaiming, and a
// conversion to the version an archive has already.

#include <gtest/gtest.h>

#include "archive/grf/grf_archive.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/tools/run_tool.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/written_archive.hpp"

namespace halvern::patchtool {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using halvern::patcher::testing::Contents;
using halvern::patcher::testing::incompressible;
using halvern::patcher::testing::read_grf;
using halvern::patcher::testing::write_grf;
using halvern::patcher::testing::write_thor;

using testing::run_tool;

class PatchtoolRewriteTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    ScratchFolder folder_;
};

// A patch that replaces an entry with a larger one leaves the old entry's bytes and the old table unused.
TEST_F(PatchtoolRewriteTest, InfoShowsTheHolesAndRepackReclaimsThem) {
    write_grf(folder_ / "data.grf", {{"a.txt", "alpha"}, {"b.bin", incompressible(3000, 1)}});
    // Read and closed again at once: Windows refuses to rewrite an archive that is still open.
    const std::uint64_t holes = [&] {
        const auto original = archive::grf::GrfArchive::open(folder_ / "data.grf").value();
        return original.get_entry("b.bin")->size_compressed_aligned + 8 + original.table_sizes()->compressed;
    }();
    write_thor(folder_ / "p.thor", {{{"b.bin", incompressible(5000, 2)}}});
    ASSERT_EQ(run_tool({"apply", "--game-dir", folder_.path().string(), path("p.thor")}).status, 0);
    const Contents patched = read_grf(folder_ / "data.grf");

    const auto info = run_tool({"info", path("data.grf")});
    EXPECT_NE(info.out.find("\nunused: " + std::to_string(holes) + " bytes ("), std::string::npos)
        << info.out;

    const std::uint64_t size_before = fs::file_size(folder_ / "data.grf");
    const auto repacked = run_tool({"repack", path("data.grf")});
    ASSERT_EQ(repacked.status, 0) << repacked.err;
    const std::uint64_t size_after = fs::file_size(folder_ / "data.grf");
    EXPECT_EQ(repacked.out, "Reclaimed " + std::to_string(size_before - size_after) + " bytes (" +
                                share_of(size_before - size_after, size_before) + "); " +
                                quoted(folder_ / "data.grf") + " is now " + std::to_string(size_after) +
                                " bytes\n");
    EXPECT_EQ(read_grf(folder_ / "data.grf"), patched);
    EXPECT_NE(run_tool({"info", path("data.grf")}).out.find("\nunused: 0 bytes (0.0 %)\n"),
              std::string::npos);
}

// Converting says what it wrote; converting to the version the archive has already changes nothing.
TEST_F(PatchtoolRewriteTest, ConvertWritesTheOtherVersionOnly) {
    write_grf(folder_ / "data.grf", {{"a.txt", "alpha"}});
    const std::string bytes = read_file(folder_ / "data.grf");
    const auto same = run_tool({"convert", "--version", "0x200", path("data.grf")});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, quoted(folder_ / "data.grf") + " is version 0x200 already; nothing changed\n");
    EXPECT_EQ(read_file(folder_ / "data.grf"), bytes);
    EXPECT_EQ(run_tool({"convert", "--version", "0x100", path("data.grf")}).status, 2);
    EXPECT_EQ(read_file(folder_ / "data.grf"), bytes);

    const auto converted = run_tool({"convert", "--version", "0x300", path("data.grf")});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, "Converted " + quoted(folder_ / "data.grf") + " to version 0x300; it is now " +
                                 std::to_string(fs::file_size(folder_ / "data.grf")) + " bytes\n");
    EXPECT_EQ(read_grf(folder_ / "data.grf"), (Contents{{"a.txt", "alpha"}}));
    EXPECT_EQ(run_tool({"info", path("data.grf")}).out.rfind("format: grf\nversion: 3.0\n", 0), 0u);
}

}  // namespace
}  // namespace halvern::patchtool
