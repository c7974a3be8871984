/*
 * Tests the patcher cache, a one-field JSON record of the last patch index, and the list-sequence
 * file kept beside it. A table of texts drives parse_cache, and each text is either accepted with
 * its index or rejected. The file tests then run write_cache, read_cache and reset_cache on real
 * files in a scratch folder. I/O errors are compared with the texts that system_differences gives
 * for the running platform. list_sequence_file derives the sequence file's path from the cache
 * path, and that file must outlive reset_cache.
 */
#include "src/patcher/cache/patcher_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/scratch_folder.hpp"
#include "tests/support/system_differences.hpp"

namespace halvern::patcher {
namespace {

// One parse_cache input and the index it must yield.
struct CacheTextCase {
    std::string text;
    std::optional<std::uint32_t> index;  // nothing: rejected
    // Prints only the text, so a failing case is named by the document it parsed.
    friend void PrintTo(const CacheTextCase& test_case, std::ostream* out) {
        *out << ::testing::PrintToString(test_case.text);
    }
};

class ParseCacheTest : public ::testing::TestWithParam<CacheTextCase> {};

TEST_P(ParseCacheTest, AcceptsOnlyTheRecordSurroundedByWhitespace) {
    auto cache = parse_cache(GetParam().text);
    if (GetParam().index) {
        // If an accepted case fails, this prints the parser's whole error chain.
        ASSERT_TRUE(cache) << cache.error().full();
        EXPECT_EQ(cache->last_patch_index, *GetParam().index);
    } else {
        EXPECT_FALSE(cache) << GetParam().text;
    }
}

// Accepted: the field among other fields, whitespace including CRLF around the record, a
// one-element array, and 4294967295 (the uint32 maximum), where a same-named field inside a nested
// object is not taken for the top-level one. Rejected: a negative, a repeated field even with an
// equal value, a missing field, blank text, 4294967296, any fraction including 7.0, a quoted
// number, trailing bytes or a second document, a leading byte order mark, arrays of other than one
// plain number, a bare number, and an array as the field's value.
INSTANTIATE_TEST_SUITE_P(
    Documents, ParseCacheTest,
    ::testing::Values(CacheTextCase{R"({"last_patch_index":120})", 120},
                      CacheTextCase{"{ \"last_patch_index\" : 7 , \"note\": \"x\" }\r\n", 7},
                      CacheTextCase{"[7]", 7}, CacheTextCase{" [ 0 ] ", 0},
                      CacheTextCase{R"({"other":{"last_patch_index":1},"last_patch_index":4294967295})",
                                    4294967295u},
                      CacheTextCase{R"({"last_patch_index":-1})", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":7,"last_patch_index":8})", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":7,"last_patch_index":7})", std::nullopt},
                      CacheTextCase{"{}", std::nullopt}, CacheTextCase{"", std::nullopt},
                      CacheTextCase{"   ", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":4294967296})", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":7.5})", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":7.0})", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":"7"})", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":7}x)", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":7}{})", std::nullopt},
                      CacheTextCase{"\xEF\xBB\xBF{\"last_patch_index\":7}", std::nullopt},
                      CacheTextCase{"[]", std::nullopt}, CacheTextCase{"[7,8]", std::nullopt},
                      CacheTextCase{"[[7]]", std::nullopt}, CacheTextCase{"7", std::nullopt},
                      CacheTextCase{R"({"last_patch_index":[7]})", std::nullopt}));

TEST(PatcherCacheFileTest, WritesTheExactLayoutAndReadsItBack) {
    archive::testing::ScratchFolder scratch;
    const auto path = scratch.path() / "Halvern_Launcher.dat";
    // The longer record written first must leave no tail once the shorter one replaces it.
    ASSERT_TRUE(write_cache(path, 99));
    ASSERT_TRUE(write_cache(path, 3));
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // The layout is exact, with no spaces and no trailing newline.
    EXPECT_EQ(bytes.str(), R"({"last_patch_index":3})");
    EXPECT_EQ(read_cache(path), PatcherCache{3});
}

// A reader, or a crash, never meets a half-written record: the new file replaces the old one whole.
TEST(PatcherCacheFileTest, ReplacesTheFileWhole) {
    archive::testing::ScratchFolder scratch;
    const auto path = scratch.path() / "Halvern_Launcher.dat";
    ASSERT_TRUE(write_cache(path, 120));
#ifndef _WIN32
    // Windows refuses to replace a file that another handle holds open; elsewhere that reader keeps
    // the old record whole.
    std::ifstream opened_before(path, std::ios::binary);
    // The stream opened above still reads 120 after this write, so the write does not rewrite the
    // open file's bytes in place.
    ASSERT_TRUE(write_cache(path, 3));
    std::stringstream old_bytes;
    old_bytes << opened_before.rdbuf();
    EXPECT_EQ(old_bytes.str(), R"({"last_patch_index":120})");
#else
    ASSERT_TRUE(write_cache(path, 3));
#endif
    EXPECT_EQ(read_cache(path), PatcherCache{3});
    // The folder holds one entry, so the write leaves no side file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);
}

TEST(PatcherCacheFileTest, ReadErrorsKeepTheIoErrorOrWrapTheParserError) {
    archive::testing::ScratchFolder scratch;
    // A missing file gives the I/O error unwrapped, worded as the platform words it.
    auto missing = read_cache(scratch.path() / "missing.dat");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), testing::missing_file_text());

    const auto bad = scratch.path() / "bad.dat";
    // The temporary stream is flushed and closed at the end of this statement, before read_cache
    // opens the file.
    std::ofstream(bad) << R"({"last_patch_index":1,"last_patch_index":2})";
    auto rejected = read_cache(bad);
    ASSERT_FALSE(rejected);
    // A parse failure is wrapped: the message is fixed, and the parser's reason is kept as the
    // only cause.
    EXPECT_EQ(rejected.error().message(), "Failed to deserialize patcher cache");
    EXPECT_EQ(rejected.error().causes(), std::vector<std::string>{"duplicate field `last_patch_index`"});
}

TEST(PatcherCacheFileTest, WriteIntoAMissingFolderGivesTheIoError) {
    archive::testing::ScratchFolder scratch;
    // write_cache does not create the missing folder; it reports the platform's missing-folder
    // error instead.
    auto written = write_cache(scratch.path() / "no" / "x.dat", 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().full(), testing::missing_folder_text());
}

TEST(ResetCacheTest, DeletesAReadOnlyCacheAndIgnoresAMissingOne) {
    archive::testing::ScratchFolder scratch;
    const auto cache = scratch.path() / "patcher_tests.dat";
    // This call comes before any file exists; the test requires only that it does not fail.
    reset_cache(cache);
    ASSERT_TRUE(write_cache(cache, 1));
    // owner_read alone makes the file read-only, and reset_cache must still delete it.
    std::filesystem::permissions(cache, std::filesystem::perms::owner_read);
    reset_cache(cache);
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST(ListSequenceFileTest, LivesBesideTheCacheAndSurvivesItsReset) {
    archive::testing::ScratchFolder scratch;
    const auto cache = scratch.path() / "Halvern_Launcher.dat";
    // The sequence path keeps the cache's folder and stem and takes the extension .sequence.
    const auto sequence = list_sequence_file(cache);
    EXPECT_EQ(sequence, scratch.path() / "Halvern_Launcher.sequence");
    // A missing sequence file is not an error: it reads as a value holding nullopt.
    EXPECT_EQ(read_list_sequence(sequence).value(), std::nullopt);

    ASSERT_TRUE(write_list_sequence(sequence, 18446744073709551615u));
    EXPECT_EQ(archive::testing::read_file(sequence), "{\"list_sequence\":18446744073709551615}");
    EXPECT_EQ(read_list_sequence(sequence).value(), 18446744073709551615u);
    ASSERT_TRUE(write_cache(cache, 5));
    reset_cache(cache);
    EXPECT_FALSE(std::filesystem::exists(cache));
    // reset_cache removes only the cache; the sequence file survives it.
    EXPECT_EQ(read_list_sequence(sequence).value(), 18446744073709551615u);
    // Launchers that know nothing of sequences read the cache as ever.
    ASSERT_TRUE(write_cache(cache, 5));
    EXPECT_EQ(archive::testing::read_file(cache), "{\"last_patch_index\":5}");
}

TEST(ListSequenceFileTest, RefusesAnythingButTheRecord) {
    archive::testing::ScratchFolder scratch;
    const auto path = scratch.path() / "x.sequence";
    // Unlike the cache parser, this one refuses an extra field. It also refuses blank text, a bare
    // number, an empty object, negatives, fractions, 2^64, quoted numbers and trailing tokens, all
    // with the same message.
    for (const char* text : {"", "7", "{}", "{\"list_sequence\":-1}", "{\"list_sequence\":1.5}",
                             "{\"list_sequence\":18446744073709551616}", "{\"list_sequence\":\"1\"}",
                             "{\"list_sequence\":1,\"x\":2}", "{\"list_sequence\":1} 2"}) {
        // Each pass overwrites the same file, so every read sees only that pass's text.
        archive::testing::write_file(path, text);
        const auto read = read_list_sequence(path);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message(), "Failed to deserialize the patch list sequence") << text;
    }
    // Whitespace around the record and before the colon is accepted.
    archive::testing::write_file(path, " {\"list_sequence\" : 3}\r\n");
    EXPECT_EQ(read_list_sequence(path).value(), 3u);
}

}  // namespace
}  // namespace halvern::patcher
