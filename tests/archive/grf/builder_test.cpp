/*
 * Tests GrfArchiveBuilder on files in a scratch folder. It covers writing new archives byte for
 * byte, placing and reusing space for entries, and copying entries from other archives one at a
 * time or in bulk. It also covers matching names on import and removal, and updating an existing
 * archive in place so that the old header and table stay valid until finish writes new ones. The
 * GrfBuilder fixture makes builders for a new file or for the archive already at path_, and reads
 * results back through GrfArchive. GrfInPlaceUpdate first writes a hand-made three-entry archive
 * to path_.
 */
#include "archive/grf/builder.hpp"

#include "archive/little_endian.hpp"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/raw_grf.hpp"
#include "tests/support/scratch_folder.hpp"

namespace archive::grf {
namespace {

using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using namespace archive::grf::testing;

// Borrows the string's characters as unsigned bytes, so the view is valid only while the string
// lives; a temporary serves a single call.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The builder's record of a name, which must be its only one.
GrfBuilderEntry entry_of(const GrfArchiveBuilder& builder, const std::string& name) {
    const auto found = builder.entry(name);
    EXPECT_TRUE(found) << name;
    // On a missing name the test is marked failed and a default entry is returned, so the
    // comparisons that follow still run.
    return found.value_or(GrfBuilderEntry{});
}

// The header the builder writes.
std::string written_header(std::uint32_t table_offset, std::uint32_t entries) {
    // The layout is the signature, then the fourteen key bytes 0x01 to 0x0E, then the table offset
    // counted from the header's end, a zero, the entry count plus 7 (no entries write 7), and
    // version 0x200 little-endian; 46 bytes in all.
    return kGrfSignature + "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E" + le32(table_offset) +
           le32(0) + le32(entries + 7) + std::string("\x00\x02\x00\x00", 4);
}

class GrfBuilder : public ::testing::Test {
protected:
    // Starts from OutputFile::create at path_, for tests that write a new archive rather than
    // update one.
    GrfArchiveBuilder new_builder() {
        auto file = OutputFile::create(path_);
        EXPECT_TRUE(file);
        auto builder = GrfArchiveBuilder::create(std::move(*file));
        EXPECT_TRUE(builder);
        return std::move(*builder);
    }

    // Opens path_ twice: once as a GrfArchive whose entries the builder starts from, and once for
    // writing, so finish rewrites the same file in place. The tests below show sync being called
    // once before and once after the new header is written.
    ArchiveResult<GrfArchiveBuilder> updater(StorageSync sync = {}) {
        auto archive = GrfArchive::open(path_);
        // A failure of either open becomes this result's failure, so a test can read why the
        // update could not start, as the version 1.x refusal does.
        if (!archive) return archive_failure(archive.error());
        auto file = OutputFile::open_existing(path_);
        if (!file) return archive_failure(file.error());
        return GrfArchiveBuilder::from_archive(std::move(*archive), std::move(*file), std::move(sync));
    }

    GrfArchive reopen() {
        auto archive = GrfArchive::open(path_);
        EXPECT_TRUE(archive) << archive.error().display();
        return std::move(*archive);
    }

    // Reads the whole file on each call and cuts out the entry's aligned range, so padding after
    // the compressed bytes is compared too (keep's "KKK_").
    std::string stored_bytes(const GrfFileEntry& entry) {
        return read_file(path_).substr(entry.offset, entry.size_compressed_aligned);
    }

    // Every entry's name mapped to its stored bytes and recorded size.
    std::map<std::string, std::pair<std::string, std::uint32_t>> contents() {
        // Opens path_ anew, so the result is what the header and table on disk describe at the
        // moment of the call; the sync test relies on this.
        auto archive = reopen();
        std::map<std::string, std::pair<std::string, std::uint32_t>> result;
        for (const auto& entry : archive.entries())
            result[entry.relative_path] = {stored_bytes(entry), entry.size};
        return result;
    }

    ScratchFolder folder_;
    // folder_ is declared first and so initialised first, which lets path_ be formed inside the
    // existing scratch folder.
    std::filesystem::path path_ = folder_ / "data.grf";
};

// What precedes the table block at `position`, and the table that the block's zlib stream inflates to.
// The block must end the file, and its descriptor must give the stream's and the table's lengths.
struct SplitArchive {
    std::string front;
    std::string table;
};

// The block is an 8-byte descriptor holding two little-endian 32-bit lengths (zlib stream, then
// table), followed by the stream.
SplitArchive split_at_table(const std::string& file, std::size_t position) {
    const auto length_at = [&](std::size_t at) {
        return static_cast<std::uint32_t>(
            load_u32le(reinterpret_cast<const std::uint8_t*>(file.data() + at)));
    };
    EXPECT_EQ(file.size(), position + 8 + length_at(position));
    // The inflate limit is one byte above the recorded table length, so the size check after it
    // can catch a table one byte too long.
    const std::string table = zlib_decompress(file.substr(position + 8), length_at(position + 4) + 1);
    EXPECT_EQ(table.size(), length_at(position + 4));
    return {file.substr(0, position), table};
}

TEST_F(GrfBuilder, EmptyArchiveIsByteExact) {
    ASSERT_TRUE(new_builder().finish());
    const auto written = split_at_table(read_file(path_), kHeaderSize);
    // An empty archive is the header with table offset 0 and count field 7, followed directly by a
    // table block that inflates to nothing.
    EXPECT_EQ(written.front, written_header(0, 0));
    EXPECT_EQ(written.table, "");

    auto archive = reopen();
    EXPECT_TRUE(archive.entries().empty());
    EXPECT_EQ(archive.table_sizes()->uncompressed, 0u);
}

TEST_F(GrfBuilder, WritesHeaderDataAndTableRecordsByteExactly) {
    auto builder = new_builder();
    ASSERT_TRUE(builder.import_raw("a", bytes("xyz"), 10, 3));
    ASSERT_TRUE(builder.import_raw("b\\\u0081", bytes("pq"), 5, 2));  // written back as the byte 0x81
    ASSERT_TRUE(builder.finish());

    // Each record starts with its name and a terminating zero byte.
    const std::string table = std::string("a\0", 2) + le32(3) + le32(3) + le32(10) + "\x01" + le32(0) +
                              std::string("b\\\x81\0", 4) + le32(2) + le32(2) + le32(5) + "\x01" + le32(3);
    // Data starts at the header's end, so a takes table offset 0, b takes 3, and the table follows
    // the five data bytes. Each record lists compressed size, aligned size, size, a flags byte of
    // 1, then the offset from the header's end; reopening reports it as absolute (46 + 3 = 49).
    const auto written = split_at_table(read_file(path_), kHeaderSize + 5);
    EXPECT_EQ(written.front, written_header(5, 2) + "xyzpq");
    EXPECT_EQ(written.table, table);
    EXPECT_EQ(reopen().get_entry("b\\\u0081"), (GrfFileEntry{"b\\\u0081", 49, 2, 2, 5, 1}));
}

TEST_F(GrfBuilder, PlacesNewEntriesBackToBackAndKeepsTheLastInPlace) {
    auto builder = new_builder();
    ASSERT_TRUE(builder.import_raw("first", bytes(std::string(100, 'f')), 200, 100));
    ASSERT_TRUE(builder.import_raw("second", bytes("0123456789"), 20, 10));
    // A second import under the same name replaces the first: second keeps one record, with size
    // 30, and its equal stored length stays at 146.
    ASSERT_TRUE(builder.import_raw("second", bytes("abcdefghij"), 30, 10));
    EXPECT_EQ(
        entry_of(builder, "first"),
        (GrfBuilderEntry{.offset = 46, .size = 200, .size_compressed = 100, .size_compressed_aligned = 100}));
    EXPECT_EQ(
        entry_of(builder, "second"),
        (GrfBuilderEntry{.offset = 146, .size = 30, .size_compressed = 10, .size_compressed_aligned = 10}));
    ASSERT_TRUE(builder.remove_entry("first"));
    // Removing a name the builder does not hold succeeds and changes nothing.
    ASSERT_TRUE(builder.remove_entry("absent"));
    ASSERT_TRUE(builder.import_raw("third", bytes(std::string(60, 't')), 70, 60));
    EXPECT_EQ(entry_of(builder, "third").offset, 46u);  // the space of the removed entry
    ASSERT_TRUE(builder.finish());
    EXPECT_EQ(contents(), (std::map<std::string, std::pair<std::string, std::uint32_t>>{
                              {"second", {"abcdefghij", 30}}, {"third", {std::string(60, 't'), 70}}}));
}

TEST_F(GrfBuilder, FinishesOnce) {
    auto builder = new_builder();
    ASSERT_TRUE(builder.import_raw("a", bytes("xyz"), 10, 3));
    ASSERT_TRUE(builder.finish());
    const std::string written = read_file(path_);
    // A second finish fails with a serialization error. Neither it nor destroying the finished
    // builder changes a byte of the file.
    auto again = builder.finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "failed to serialize data: The archive is finished already");
    { GrfArchiveBuilder closing = std::move(builder); }
    EXPECT_EQ(read_file(path_), written);
}

TEST_F(GrfBuilder, UnfinishedArchiveHasNoHeader) {
    {
        auto builder = new_builder();
        ASSERT_TRUE(builder.import_raw("a", bytes("xyz"), 10, 3));
    }
    // Imported data is written as it comes, after 46 zero bytes kept for the header. Only finish
    // writes the header and table, so the unfinished file cannot be opened.
    EXPECT_EQ(read_file(path_), std::string(kHeaderSize, '\0') + "xyz");
    EXPECT_FALSE(GrfArchive::open(path_));
}

TEST_F(GrfBuilder, RefusesWhatItCannotWriteFaithfully) {
    auto builder = new_builder();
    // A compressed size of 4 does not match the three bytes given, so the import fails with a
    // SerializationError and records nothing.
    auto mismatched = builder.import_raw("a", bytes("xyz"), 10, 4);
    ASSERT_FALSE(mismatched);
    EXPECT_TRUE(mismatched.error().is<SerializationError>());
    EXPECT_EQ(builder.entry_count(), 0u);

    // A name the builder cannot encode is accepted on import and fails only at finish, which then
    // leaves the header zeroed.
    ASSERT_TRUE(builder.import_raw("\u4E2D", bytes("xyz"), 10, 3));
    auto finished = builder.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().display(), "failed to serialize data: Encoding failed");
    EXPECT_EQ(read_file(path_).substr(0, kHeaderSize), std::string(kHeaderSize, '\0'));
}

TEST_F(GrfBuilder, CopiesStoredBytesFromASourceFileThroughABuffer) {
    std::mt19937 random(3);
    // 3 MiB of seeded random bytes after a six-byte prefix, so a copy that dropped or shifted any
    // part would not compare equal.
    std::string stored(3 << 20, '\0');
    for (auto& byte : stored) byte = static_cast<char>(random());
    write_file(folder_ / "source", "prefix" + stored);
    auto source = InputFile::open(folder_ / "source");
    ASSERT_TRUE(source);

    auto builder = new_builder();
    ASSERT_TRUE(builder.import_stored("big", source->range_source(6, stored.size()), 99,
                                      static_cast<std::uint32_t>(stored.size())));
    // Starting one byte later, the range runs one byte past the end of the source file. The copy
    // comes up short with an IoError and leaves no cut entry.
    auto truncated = builder.import_stored("cut", source->range_source(7, stored.size()), 99,
                                           static_cast<std::uint32_t>(stored.size()));
    ASSERT_FALSE(truncated);
    EXPECT_TRUE(truncated.error().is<IoError>());
    ASSERT_TRUE(builder.finish());
    EXPECT_EQ(contents(),
              (std::map<std::string, std::pair<std::string, std::uint32_t>>{{"big", {stored, 99}}}));
}

TEST_F(GrfBuilder, CopiesEntriesOfAnotherArchiveWithTheirRecords) {
    const auto source_path = folder_ / "source.grf";
    // Flags 0, 3 and 5, and compressed lengths shorter than their aligned ones, must survive the
    // copy. The stored bytes go by aligned length: mixed's eight M's and header's four H's.
    write_file(
        source_path,
        raw_grf(
            {{.name = "folder", .flags = 0},
             {.name = "mixed", .size_compressed = 5, .aligned = 8, .size = 9, .flags = 3},
             {.name = "header", .size_compressed = 3, .aligned = 4, .size = 7, .flags = 5, .data_offset = 8}},
            "MMMMMMMMHHHH"));
    auto source = GrfArchive::open(source_path);
    ASSERT_TRUE(source);
    auto builder = new_builder();
    for (const auto& entry : source->entries()) ASSERT_TRUE(builder.import_grf_entry(*source, entry));
    ASSERT_TRUE(builder.finish());

    auto copy = reopen();
    ASSERT_EQ(copy.entries().size(), 3u);
    for (const auto& entry : source->entries()) {
        auto copied = copy.get_entry(entry.relative_path).value();
        EXPECT_EQ(stored_bytes(copied),
                  read_file(source_path).substr(entry.offset, entry.size_compressed_aligned));
        // Only the position may differ in the copy, so it is set to the source's before the
        // records are compared whole.
        copied.offset = entry.offset;
        EXPECT_EQ(copied, entry);
    }
}

// Stored bytes that tell every position apart.
std::string patterned(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Entries listed out of the order of their bytes, with a gap, an overlap, an entry left out, runs that
// fill more than one chunk and an entry longer than a chunk.
TEST_F(GrfBuilder, BulkCopyKeepsEveryEntryWithItsRecordAndBytes) {
    constexpr std::uint32_t kThree = 3 << 20;
    constexpr std::uint32_t kLong = 9 << 20;
    const auto source_path = folder_ / "source.grf";
    // In the data area, first covers 0 to 8 and inside covers 6 to 10, overlapping it. 10 to 12 is
    // a gap, and skipped covers 12 to 16 but is left out. later lies at 20 though listed first,
    // and the runs start at 24.
    write_file(
        source_path,
        raw_grf(
            {{.name = "later", .size_compressed = 4, .aligned = 4, .size = 9, .data_offset = 20},
             {.name = "first", .size_compressed = 7, .aligned = 8, .size = 9, .flags = 5},
             {.name = "folder", .flags = 0, .data_offset = 8},
             {.name = "inside", .size_compressed = 4, .aligned = 4, .size = 4, .data_offset = 6},
             {.name = "skipped", .size_compressed = 4, .aligned = 4, .data_offset = 12},
             {.name = "run1", .size_compressed = kThree, .aligned = kThree, .data_offset = 24},
             {.name = "run2", .size_compressed = kThree, .aligned = kThree, .data_offset = 24 + kThree},
             {.name = "run3", .size_compressed = kThree, .aligned = kThree, .data_offset = 24 + 2 * kThree},
             {.name = "long", .size_compressed = kLong, .aligned = kLong, .data_offset = 24 + 3 * kThree}},
            patterned(24 + 3 * kThree + kLong, 5)));
    auto source = GrfArchive::open(source_path);
    ASSERT_TRUE(source);
    auto builder = new_builder();
    // The predicate returns true for records to leave out, so only skipped is dropped and 8 of the
    // 9 entries are copied.
    ASSERT_TRUE(builder.import_grf_entries(
        std::move(*source), [](const GrfTableRecord& record) { return record.encoded_name == "skipped"; }));
    EXPECT_EQ(builder.entry_count(), 8u);
    ASSERT_TRUE(builder.finish());

    auto copy = reopen();
    ASSERT_EQ(copy.entries().size(), 8u);
    EXPECT_FALSE(copy.get_entry("skipped"));
    const std::string source_bytes = read_file(source_path);
    // The source archive was moved into the builder, so the expected records come from opening the
    // file again.
    const auto original = GrfArchive::open(source_path);
    for (const auto& entry : original->entries()) {
        if (entry.relative_path == "skipped") continue;
        auto copied = copy.get_entry(entry.relative_path).value();
        EXPECT_EQ(stored_bytes(copied), source_bytes.substr(entry.offset, entry.size_compressed_aligned))
            << entry.relative_path;
        copied.offset = entry.offset;
        EXPECT_EQ(copied, entry);
    }
}

// A bulk copy replaces what the builder holds under exactly the same names, and records nothing when any
// of its entries cannot be read.
TEST_F(GrfBuilder, BulkCopyReplacesExactNamesAndRecordsNothingOnFailure) {
    const auto broken_path = folder_ / "broken.grf";
    // gone's data lies at 4000, far past the file's four data bytes, so copying it cannot be read.
    write_file(broken_path,
               raw_grf({{.name = "a", .size_compressed = 4, .aligned = 4},
                        {.name = "gone", .size_compressed = 4, .aligned = 4, .data_offset = 4000}},
                       "AAAA"));
    const auto source_path = folder_ / "source.grf";
    write_file(source_path, raw_grf({{.name = "a", .size_compressed = 4, .aligned = 4, .size = 8},
                                     {.name = "b", .size_compressed = 4, .aligned = 4, .data_offset = 4}},
                                    "aaaabbbb"));
    auto broken = GrfArchive::open(broken_path);
    auto source = GrfArchive::open(source_path);
    ASSERT_TRUE(broken && source);

    // A builder that held nothing takes no table from a source it failed to copy.
    {
        auto empty = new_builder();
        ASSERT_FALSE(empty.import_grf_entries(*GrfArchive::open(broken_path)));
        EXPECT_EQ(empty.entry_count(), 0u);
    }

    auto builder = new_builder();
    ASSERT_TRUE(builder.import_raw("a", bytes("old a"), 5, 5));
    // a and A are different names to an import, so only a is replaced by the source's a.
    ASSERT_TRUE(builder.import_raw("A", bytes("old A"), 5, 5));
    auto failed = builder.import_grf_entries(std::move(*broken));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<IoError>());
    // After the failed bulk copy, both earlier entries remain, and a still has its size of 5.
    EXPECT_EQ(builder.entry_count(), 2u);
    EXPECT_EQ(entry_of(builder, "a").size, 5u);

    ASSERT_TRUE(builder.import_grf_entries(std::move(*source)));
    EXPECT_EQ(builder.entry_count(), 3u);
    ASSERT_TRUE(builder.finish());
    // b was written without a size and reads back as 0; A keeps its own bytes.
    EXPECT_EQ(contents(), (std::map<std::string, std::pair<std::string, std::uint32_t>>{
                              {"a", {"aaaa", 8}}, {"A", {"old A", 5}}, {"b", {"bbbb", 0}}}));
}

// Imports replace an entry of exactly their name; a patch's changes reach every entry of the same name
// for the game.
TEST_F(GrfBuilder, ImportsMatchNamesExactlyAndRemovalsAsTheGameDoes) {
    auto builder = new_builder();
    ASSERT_TRUE(builder.import_raw("data\\a.txt", bytes("lower"), 5, 5));
    ASSERT_TRUE(builder.import_raw("DATA\\A.TXT", bytes("upper"), 5, 5));
    ASSERT_TRUE(builder.import_raw("data\\\u00E9", bytes("e"), 1, 1));
    EXPECT_EQ(builder.entry_count(), 3u);
    EXPECT_FALSE(builder.entry("data\\\u00C9")) << "letters beyond ASCII keep their case";

    // Removal ignores ASCII case, so Data\A.txt takes both a.txt spellings. The é entry stays,
    // leaving one entry.
    ASSERT_TRUE(builder.remove_entry("Data\\A.txt"));
    EXPECT_FALSE(builder.entry("data\\a.txt"));
    EXPECT_FALSE(builder.entry("DATA\\A.TXT"));
    EXPECT_EQ(builder.entry_count(), 1u);
    ASSERT_TRUE(builder.import_raw("reuses", bytes("0123456789"), 10, 10));
    EXPECT_EQ(entry_of(builder, "reuses").offset, 46u) << "both removed ranges are free again";

    ASSERT_TRUE(builder.import_raw("Data\\B", bytes("b"), 1, 1));
    ASSERT_TRUE(builder.import_raw("data\\b", bytes("b"), 1, 1));
    const std::string patched = "patched";
    // With NameMatch::SameEntry the stored import replaces both case spellings of data\b, and its
    // record carries the name as given.
    ASSERT_TRUE(builder.import_stored("DATA\\b", span_source(bytes(patched)), 7, 7, NameMatch::SameEntry));
    EXPECT_FALSE(builder.entry("Data\\B"));
    EXPECT_FALSE(builder.entry("data\\b"));
    EXPECT_EQ(entry_of(builder, "DATA\\b").size, 7u) << "the stored entry carries the new spelling";
}

// An archive of three entries written by hand: keep (stored length 3, aligned to 4), replace, remove.
class GrfInPlaceUpdate : public GrfBuilder {
protected:
    void SetUp() override {
        write_file(
            path_,
            raw_grf({{.name = "keep", .size_compressed = 3, .aligned = 4, .size = 9, .flags = 5},
                     {.name = "replace", .size_compressed = 4, .aligned = 4, .size = 8, .data_offset = 4},
                     {.name = "remove", .size_compressed = 4, .aligned = 4, .size = 7, .data_offset = 8}},
                    "KKK_RRRRDDDD"));
        // Taken right after writing, as the reference for what an unfinished or failed update must
        // leave.
        old_contents_ = contents();
        old_file_ = read_file(path_);
    }

    static void apply_changes(GrfArchiveBuilder& builder) {
        // replace grows from 4 to 6 stored bytes; with the removal and the addition, every kind of
        // change is made.
        ASSERT_TRUE(builder.import_raw("replace", bytes("NEWNEW"), 20, 6));
        ASSERT_TRUE(builder.remove_entry("remove"));
        ASSERT_TRUE(builder.import_raw("added", bytes("AA"), 2, 2));
    }

    const std::map<std::string, std::pair<std::string, std::uint32_t>> new_contents_ = {
        {"keep", {"KKK_", 9}}, {"replace", {"NEWNEW", 20}}, {"added", {"AA", 2}}};
    std::map<std::string, std::pair<std::string, std::uint32_t>> old_contents_;
    std::string old_file_;
};

TEST_F(GrfInPlaceUpdate, KeepsUntouchedEntriesWithTheirRecords) {
    auto builder = updater();
    ASSERT_TRUE(builder);
    apply_changes(*builder);
    ASSERT_TRUE(builder->finish());

    EXPECT_EQ(contents(), new_contents_);
    auto archive = reopen();
    // keep's record is unchanged, position 46 and flags 5 included, and the key bytes of the old
    // header carry over.
    EXPECT_EQ(archive.get_entry("keep"), (GrfFileEntry{"keep", 46, 3, 4, 9, 5}));
    // added's position is read back from the entry itself; only its other fields are fixed by the
    // test.
    EXPECT_EQ(archive.get_entry("added"),
              (GrfFileEntry{"added", archive.get_entry("added")->offset, 2, 2, 2, 1}));
    EXPECT_EQ(std::string(archive.key().begin(), archive.key().end()),
              "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E");
    // Everything after the old header, old data and old table alike, is still there byte for byte,
    // so the new data and table lie beyond the old end of file.
    EXPECT_EQ(read_file(path_).substr(kHeaderSize, old_file_.size() - kHeaderSize),
              old_file_.substr(kHeaderSize))
        << "nothing the old table refers to, nor the table itself, is overwritten";
}

TEST_F(GrfInPlaceUpdate, OnDiskStateIsOldUntilTheHeaderAndNewAfterIt) {
    std::vector<std::map<std::string, std::pair<std::string, std::uint32_t>>> seen_at_sync;
    // The callback reopens the file each time it runs. finish calls it twice, and the recorded
    // views show the old archive before the header is written and the new one after.
    auto builder = updater([&] {
        seen_at_sync.push_back(contents());
        return std::error_code();
    });
    ASSERT_TRUE(builder);
    apply_changes(*builder);
    ASSERT_TRUE(builder->finish());
    EXPECT_EQ(seen_at_sync, (std::vector{old_contents_, new_contents_}));
}

TEST_F(GrfInPlaceUpdate, FailedSyncLeavesTheOldHeader) {
    // A failing sync makes finish return an IoError, and the header on disk still describes the
    // old archive.
    auto builder = updater([] { return std::make_error_code(std::errc::io_error); });
    ASSERT_TRUE(builder);
    apply_changes(*builder);
    auto finished = builder->finish();
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is<IoError>());
    EXPECT_EQ(contents(), old_contents_);
}

TEST_F(GrfInPlaceUpdate, DroppedWithoutFinishingLeavesTheArchiveAsItWas) {
    {
        auto builder = updater();
        ASSERT_TRUE(builder);
        apply_changes(*builder);
        // Replacing keep as well puts every kind of change in flight. Dropping the builder
        // unfinished leaves the old bytes unchanged, though the file may have grown past them.
        ASSERT_TRUE(builder->import_raw("keep", bytes("new keep"), 30, 8));
    }
    EXPECT_EQ(contents(), old_contents_);
    EXPECT_EQ(read_file(path_).substr(0, old_file_.size()), old_file_);
}

TEST_F(GrfInPlaceUpdate, FailedReplacementKeepsTheOldEntry) {
    const std::string shorter = "xy";
    auto builder = updater();
    ASSERT_TRUE(builder);
    // Two bytes given for a stored length of 10 make the import fail. The finished archive still
    // holds the old replace.
    EXPECT_FALSE(builder->import_stored("replace", span_source(bytes(shorter)), 50, 10));
    ASSERT_TRUE(builder->finish());
    EXPECT_EQ(contents(), old_contents_);
}

TEST_F(GrfInPlaceUpdate, NextUpdateReusesTheFreedSpace) {
    {
        // The first update frees replace's and remove's old slots. The second builder rebuilds its
        // free space from the gaps between the entries the new table lists.
        auto first = updater();
        ASSERT_TRUE(first);
        apply_changes(*first);
        ASSERT_TRUE(first->finish());
    }
    auto second = updater();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->import_raw("small", bytes("12345678"), 8, 8));
    EXPECT_EQ(entry_of(*second, "small").offset, 50u);  // where replace and remove were
}

// The old table's entries are matched as the builder's own: exactly by imports, as the game does by a
// patch's removals.
TEST_F(GrfInPlaceUpdate, RemovalsReachEveryListedSpellingOfTheName) {
    write_file(path_, raw_grf({{.name = "Data\\A.txt", .size_compressed = 4, .aligned = 4},
                               {.name = "data\\a.TXT", .size_compressed = 4, .aligned = 4, .data_offset = 4},
                               {.name = "data\\b.txt", .size_compressed = 4, .aligned = 4, .data_offset = 8}},
                              "AAAAaaaaBBBB"));
    auto builder = updater();
    ASSERT_TRUE(builder);
    // data\a.txt matches neither listed spelling exactly, so the import adds a fourth entry.
    ASSERT_TRUE(builder->import_raw("data\\a.txt", bytes("new"), 3, 3));
    EXPECT_EQ(builder->entry_count(), 4u) << "an import replaces only its exact name";
    // Removal reaches all three a.txt spellings, leaving only b.txt.
    ASSERT_TRUE(builder->remove_entry("DATA\\A.TXT"));
    EXPECT_EQ(builder->entry_count(), 1u);
    ASSERT_TRUE(builder->finish());
    EXPECT_EQ(contents(),
              (std::map<std::string, std::pair<std::string, std::uint32_t>>{{"data\\b.txt", {"BBBB", 0}}}));
}

TEST_F(GrfInPlaceUpdate, NewTableTakesAHoleRatherThanTheEnd) {
    const std::string hole(300, '\0');
    // The 300-byte hole between a and b holds the new table block, so finish puts the table at 4
    // from the header's end and the file does not grow.
    write_file(path_, raw_grf({{.name = "a", .size_compressed = 4, .aligned = 4},
                               {.name = "b", .size_compressed = 4, .aligned = 4, .data_offset = 304}},
                              "AAAA" + hole + "BBBB"));
    const auto size_before = std::filesystem::file_size(path_);
    ASSERT_TRUE(updater()->finish());
    EXPECT_EQ(reopen().table_offset(), 4u);
    EXPECT_EQ(std::filesystem::file_size(path_), size_before);
}

TEST_F(GrfInPlaceUpdate, RefusesAVersionOneArchiveBeforeWriting) {
    // A 1.x header: the builder refuses before writing anything, and the file stays
    // byte-identical.
    const std::string archive = raw_header({.minor = 3, .major = 1, .file_count = 1}) + "1.x data";
    write_file(path_, archive);
    auto builder = updater();
    ASSERT_FALSE(builder);
    EXPECT_EQ(builder.error().display(),
              "failed to serialize data: Archives of version 1.x cannot be updated");
    EXPECT_EQ(read_file(path_), archive);
}

TEST_F(GrfInPlaceUpdate, RefusesPositionsTheTableCannotAddress) {
    // One entry fills the first 4 GiB; the table lies right after it, in a sparse file.
    constexpr std::uint32_t kFull = 0xFFFFFFF0;
    const std::string header = raw_header({.table_offset = kFull, .file_count = 1});
    const std::string block =
        table_block(raw_table({{.name = "huge", .size_compressed = kFull, .aligned = kFull}}));
    {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file << header;
        file.seekp(std::streamoff{kHeaderSize} + kFull);
        file << block;
    }
    auto builder = updater();
    ASSERT_TRUE(builder) << builder.error().display();
    // Any new byte would lie past the 32-bit positions of version 0x200, so even a one-byte import
    // is refused, and finish then fails with a VersionLimitError.
    auto imported = builder->import_raw("small", bytes("x"), 1, 1);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().display(),
              "the archive would grow past 4 GiB, the limit of GRF version 0x200");
    auto finished = builder->finish();
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is<VersionLimitError>()) << finished.error().display();
    // Only the header is read, through a stream, because read_file would load the whole file of
    // more than 4 GiB.
    std::ifstream file(path_, std::ios::binary);
    std::string header_after(kHeaderSize, '\0');
    file.read(header_after.data(), kHeaderSize);
    EXPECT_EQ(header_after, header);
}

}  // namespace
}  // namespace archive::grf
