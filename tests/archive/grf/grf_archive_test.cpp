/*
 * Opens GRF archives built in memory or on disk by the raw_grf helpers and checks what GrfArchive
 * reports. This covers header fields, entries with absolute data offsets, and the exact error kind
 * and message for each malformed header or file table. A fixture then reads, copies out and
 * extracts the content of entries that all share one stored stream. A last test closes an archive,
 * moves its file and reopens it from the new place. Every check goes through the archive's public
 * results, reached through open_bytes or GrfArchive::open.
 */
#include "archive/grf/grf_archive.hpp"

#include <gtest/gtest.h>

#include "tests/archive/memory_input.hpp"
#include "tests/support/raw_grf.hpp"
#include "tests/support/scratch_folder.hpp"

namespace archive::grf {
namespace {

using archive::testing::input_of;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using namespace archive::grf::testing;

// Wraps the bytes in an in-memory input, so each test opens an archive without touching the disk.
ArchiveResult<GrfArchive> open_bytes(const std::string& bytes) { return GrfArchive::open(input_of(bytes)); }

// Returns the ParsingError message, or a fixed sentinel when the open succeeded or failed with
// another error kind, so one EXPECT_EQ checks both the kind and the text.
std::string parse_failure(const ArchiveResult<GrfArchive>& opened) {
    if (opened || !opened.error().is<ParsingError>()) return "not a parsing error";
    return std::get<ParsingError>(opened.error().variant()).message;
}

// Two records whose data sits back to back in the six bytes "AAAABB": a at data offset 0 with 4
// aligned bytes, b at offset 4 with 2; their sizes and flags differ so that a swapped field shows
// up.
const std::vector<RawRecord> kTwoRecords = {
    {.name = "data\\a.txt", .size_compressed = 3, .aligned = 4, .size = 9, .flags = 5, .data_offset = 0},
    {.name = "data\\b.txt", .size_compressed = 2, .aligned = 2, .size = 7, .flags = 1, .data_offset = 4},
};

TEST(GrfArchiveOpen, ReadsHeaderAndEntriesWithAbsoluteOffsets) {
    auto archive =
        open_bytes(raw_grf({.seed = 1000, .file_count = 2}, "AAAABB", table_block(raw_table(kTwoRecords))));
    ASSERT_TRUE(archive) << archive.error().display();
    EXPECT_EQ(archive->file_count(), 2u);
    EXPECT_EQ(archive->seed(), 1000u);
    // The table offset is kept as stored, relative to the end of the 46-byte header, so it equals
    // the length of "AAAABB".
    EXPECT_EQ(archive->table_offset(), 6u);
    EXPECT_EQ(archive->version_major(), 2u);
    EXPECT_EQ(archive->version_minor(), 0u);
    EXPECT_EQ(std::string(archive->key().begin(), archive->key().end()), kKey);
    EXPECT_EQ(archive->entries().size(), 2u);
    // Entry offsets are absolute: 46 header bytes plus data offset 0 gives 46 for a, and 46 + 4
    // gives 50 for b.
    EXPECT_EQ(archive->get_entry("data\\a.txt"), (GrfFileEntry{"data\\a.txt", 46, 3, 4, 9, 5}));
    EXPECT_EQ(archive->get_entry("data\\b.txt"), (GrfFileEntry{"data\\b.txt", 50, 2, 2, 7, 1}));
    // Lookup is exact, so a name that differs only in case is not found.
    EXPECT_FALSE(archive->get_entry("DATA\\A.TXT"));
    const auto table = raw_table(kTwoRecords);
    // The sizes come from the length pair in front of the table: the compressed length first, then
    // the uncompressed one.
    EXPECT_EQ(archive->table_sizes(), (GrfTableSizes{static_cast<std::uint32_t>(zlib_compress(table).size()),
                                                     static_cast<std::uint32_t>(table.size())}));
}

TEST(GrfArchiveOpen, ShortFileIsAnIoError) {
    const std::string archive = raw_grf(kTwoRecords, "AAAABB");
    // Both 0 and 45 bytes are shorter than the 46-byte header, so the read fails as I/O before any
    // parsing.
    for (const std::size_t length : {std::size_t{0}, std::size_t{45}}) {
        auto opened = open_bytes(archive.substr(0, length));
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().is<IoError>()) << opened.error().display();
    }
}

TEST(GrfArchiveOpen, MissingFileIsAnIoError) {
    ScratchFolder folder;
    auto opened = GrfArchive::open(folder / "absent.grf");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is<IoError>());
}

TEST(GrfArchiveOpen, ComparesAllSixteenSignatureBytes) {
    // Changing the first byte and each of the last two bytes shows that the whole 16-byte
    // signature is compared, not just a prefix.
    for (const std::size_t position : {std::size_t{0}, std::size_t{14}, std::size_t{15}}) {
        std::string archive = raw_grf(kTwoRecords, "AAAABB");
        archive[position] = 'x';
        auto opened = open_bytes(archive);
        EXPECT_EQ(parse_failure(opened), "Failed to parse archive (header)") << position;
        // display() puts the error kind in front of the ParsingError message.
        EXPECT_EQ(opened.error().display(), "failed to parse archive: Failed to parse archive (header)");
    }
}

TEST(GrfArchiveOpen, AcceptsVersionsTwoAndOneOneToOneThree) {
    struct Case {
        std::uint8_t minor, major;
        bool opens;
        std::size_t entries;
    };
    // Major 2 opens with any minor and yields both records; 1.1 to 1.3 open but yield no entries
    // from this table block; every other version is refused. Only major 2 reports table sizes.
    const Case cases[] = {
        {0x00, 2, true, 2},  {0xFF, 2, true, 2},  {0x01, 1, true, 0},
        {0x03, 1, true, 0},  {0x00, 1, false, 0}, {0x04, 1, false, 0},
        {0x01, 3, false, 0}, {0x00, 4, false, 0}, {0x00, 0, false, 0},
    };
    for (const auto& c : cases) {
        auto opened = open_bytes(raw_grf({.minor = c.minor, .major = c.major, .file_count = 2}, "AAAABB",
                                         table_block(raw_table(kTwoRecords))));
        SCOPED_TRACE(::testing::Message() << int{c.major} << "." << int{c.minor});
        if (!c.opens) {
            EXPECT_EQ(parse_failure(opened), "Unsupported archive version");
            continue;
        }
        ASSERT_TRUE(opened) << opened.error().display();
        EXPECT_EQ(opened->entries().size(), c.entries);
        EXPECT_EQ(opened->version_minor(), c.minor);
        EXPECT_EQ(opened->table_sizes().has_value(), c.major == 2);
    }
}

TEST(GrfArchiveOpen, ZeroTableLengthMeansNoEntries) {
    // A zero in either half of the length pair stops parsing before the compressed bytes. The
    // trailing "garbage" is never inflated, and file_count 3 is still reported as stored.
    for (const auto& descriptor : {le32(0) + le32(50), le32(50) + le32(0)}) {
        auto opened = open_bytes(raw_grf({.file_count = 3}, "", descriptor + "garbage"));
        ASSERT_TRUE(opened) << opened.error().display();
        EXPECT_TRUE(opened->entries().empty());
        EXPECT_EQ(opened->file_count(), 3u);
        EXPECT_TRUE(opened->table_sizes());
    }
}

TEST(GrfArchiveOpen, ReadsExactlyFileCountRecords) {
    // One block holding two records is opened with different announced counts.
    const auto block = table_block(raw_table(kTwoRecords));
    auto fewer = open_bytes(raw_grf({.file_count = 1}, "AAAABB", block));
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->entries().size(), 1u);
    EXPECT_TRUE(fewer->get_entry("data\\a.txt"));

    auto none = open_bytes(raw_grf({.file_count = 0}, "AAAABB", block));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->entries().empty());

    // Announcing three records over a table of two runs out of bytes and fails.
    EXPECT_EQ(parse_failure(open_bytes(raw_grf({.file_count = 3}, "AAAABB", block))),
              "Failed to parse file table");
}

TEST(GrfArchiveOpen, RefusesRecordsThatRunPastTheTable) {
    const std::string record = raw_table({kTwoRecords[0]});
    // A name with no terminating NUL, and a record one byte short of its fields, both run past the
    // end of the table.
    const std::string tables[] = {
        "no terminator", record.substr(0, record.size() - 1),  // 16 bytes after the name
    };
    for (const auto& table : tables) {
        EXPECT_EQ(parse_failure(open_bytes(raw_grf({.file_count = 1}, "", table_block(table)))),
                  "Failed to parse file table");
    }
    // Bytes after the last record are ignored.
    EXPECT_TRUE(open_bytes(raw_grf({.file_count = 1}, "AAAA", table_block(record + "trailing"))));
}

TEST(GrfArchiveOpen, LaterRecordOfTheSameNameWins) {
    // Both records are named "x"; the map keeps one entry, taken from the second record.
    const std::vector<RawRecord> records = {{.name = "x", .size = 1}, {.name = "x", .size = 2}};
    auto opened = open_bytes(raw_grf(records, ""));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->entries().size(), 1u);
    EXPECT_EQ(opened->get_entry("x")->size, 2u);
}

TEST(GrfArchiveOpen, DecodesNamesByTheWindows1252Table) {
    // Each byte maps on its own and is stored as UTF-8: 0x81 comes out as U+0081, 0xE9 as U+00E9
    // and 0x80 as U+20AC.
    auto opened = open_bytes(raw_grf({{.name = "\x81\xE9\x80"}}, ""));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->get_entry("\u0081\u00E9\u20AC"));
}

TEST(GrfArchiveOpen, RefusesBrokenTables) {
    const std::string records = raw_table(kTwoRecords);
    struct Case {
        std::string name;
        std::string block;
        std::string message_start;
    };
    // Lengths of 2^31 are refused by size alone. The last case uses 4 MiB of 'x', which compresses
    // to a small stream, against an announced 100 bytes.
    const Case cases[] = {
        {"not zlib", le32(8) + le32(8) + "notzlib!", "Failed to decompress file table: "},
        {"compressed length of 2^31", le32(0x80000000u) + le32(8) + zlib_compress(records),
         "File table is too large"},
        {"uncompressed length of 2^31", le32(20) + le32(0x80000000u) + zlib_compress(records),
         "File table is too large"},
        {"inflates far beyond its announced length",
         le32(static_cast<std::uint32_t>(zlib_compress(std::string(4 << 20, 'x')).size())) + le32(100) +
             zlib_compress(std::string(4 << 20, 'x')),
         "File table inflates far beyond its announced length"},
    };
    for (const auto& c : cases) {
        const auto message = parse_failure(open_bytes(raw_grf({.file_count = 2}, "AAAABB", c.block)));
        // Only the start of the message is compared, since the decompression message continues
        // after its ": ".
        EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start) << c.name << ": " << message;
    }
}

TEST(GrfArchiveOpen, TableBeyondTheFileIsNamedWithItsOffset) {
    const std::string header = raw_header({.table_offset = 1000, .file_count = 1});
    struct Case {
        std::string bytes;
        std::uint64_t file_length;
    };
    // The table sits at 1000 + 46 = 1046. A file of only the header ends at 46, before it. With
    // 1007 more bytes the file ends at 1053, still one byte short of the 8-byte length pair, which
    // would need 1054.
    const Case cases[] = {{header, 46}, {header + std::string(1000 + 7, 'x'), 1053}};
    for (const auto& c : cases) {
        auto opened = open_bytes(c.bytes);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().display(),
                  "failed to parse archive: the file table at offset 1046 lies beyond the end of the file (" +
                      std::to_string(c.file_length) + " bytes)");
    }
}

TEST(GrfArchiveOpen, ReadsTheCompressedTableAsFarAsTheFileGoes) {
    const std::string table = raw_table({{.name = "x"}});
    // The compressed length is announced as 1 MiB, far more than the file holds; opening still
    // succeeds by inflating the bytes that are there.
    const std::string descriptor = le32(1 << 20) + le32(static_cast<std::uint32_t>(table.size()));
    auto opened = open_bytes(raw_grf({.file_count = 1}, "", descriptor + zlib_compress(table)));
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_TRUE(opened->get_entry("x"));
}

// Entries over one stored stream of "abcd": as announced, announced one byte short, encrypted, a folder,
// and too large to buffer.
class GrfArchiveContent : public ::testing::Test {
protected:
    // All five records have data offset 0 and so share the one stored stream; they differ only in
    // announced size and flags. "short" announces 3 bytes for a 4-byte stream, "encrypted" has
    // flags 3, "folder" has flags 0, and "huge" announces 2^31 bytes.
    void SetUp() override {
        stored_ = zlib_compress("abcd");
        const auto length = static_cast<std::uint32_t>(stored_.size());
        auto opened = open_bytes(raw_grf(
            {{.name = "exact", .size_compressed = length, .aligned = length, .size = 4},
             {.name = "short", .size_compressed = length, .aligned = length, .size = 3},
             {.name = "encrypted", .size_compressed = length, .aligned = length, .size = 4, .flags = 3},
             {.name = "folder", .flags = 0},
             {.name = "huge", .size_compressed = length, .aligned = length, .size = 0x80000000u}},
            stored_));
        ASSERT_TRUE(opened) << opened.error().display();
        // The opened archive is moved into the optional, so every test reaches it through
        // archive_.
        archive_.emplace(std::move(*opened));
    }

    // Returns "read" on success and the displayed error otherwise, so refusals compare as strings.
    std::string content_failure(const std::string& name) {
        auto content = archive_->read_file_content(name);
        return content ? "read" : content.error().display();
    }

    std::string stored_;
    std::optional<GrfArchive> archive_;
};

TEST_F(GrfArchiveContent, ReadsContentsOfTheAnnouncedSize) {
    const auto content = archive_->read_file_content("exact");
    ASSERT_TRUE(content) << content.error().display();
    EXPECT_EQ(std::string(content->begin(), content->end()), "abcd");
    // A folder entry reads as empty content rather than as an error.
    EXPECT_TRUE(archive_->read_file_content("folder")->empty());
    EXPECT_EQ(archive_->read_file_content("absent").error().display(), "failed to find file entry 'absent'");
    const struct {
        const char* name;
        std::string error;
    } refused[] = {
        {"short", "failed to parse archive: Decompressed content is not as expected"},
        {"encrypted", "failed to parse archive: Entry is encrypted"},
        {"huge", "failed to parse archive: Entry is too large to be read into memory"},
    };
    for (const auto& c : refused) EXPECT_EQ(content_failure(c.name), c.error) << c.name;
}

TEST_F(GrfArchiveContent, YieldsStoredBytesAsTheyAre) {
    // The buffer has one spare byte. The returned count must be exactly the stored stream's
    // length, even though the entry is flagged as encrypted.
    Bytes stored(stored_.size() + 1);
    const auto read = archive_->stored_bytes(*archive_->get_entry("encrypted"))(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(*read)), stored_);
}

TEST_F(GrfArchiveContent, ExtractWritesTheContentAndLeavesNothingOnFailure) {
    ScratchFolder folder;
    const auto destination = folder / "out.txt";
    ASSERT_TRUE(archive_->extract_file("exact", destination));
    EXPECT_EQ(read_file(destination), "abcd");
    // The failed extraction leaves the earlier output intact, and the folder listing shows that no
    // other file was left beside it.
    EXPECT_FALSE(archive_->extract_file("short", destination));
    EXPECT_EQ(read_file(destination), "abcd");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// An archive whose file moved while closed reads on from its new place, and only from the same archive.
TEST(GrfArchiveReopen, ReadsOnFromTheMovedFileAndOnlyFromTheSameArchive) {
    ScratchFolder folder;
    const auto path = folder / "data.grf";
    const auto moved = folder / "data.grf.bak";
    write_file(path, raw_grf(kTwoRecords, "AAAABB"));
    // other.grf is built with seed 1 from the same records and data, so it differs from data.grf
    // mainly in its header.
    write_file(folder / "other.grf",
               raw_grf({.seed = 1, .file_count = 2}, "AAAABB", table_block(raw_table(kTwoRecords))));
    auto archive = GrfArchive::open(path);
    ASSERT_TRUE(archive);
    // The file is closed before the rename, and the archive is then pointed at its new path.
    archive->close_file();
    std::filesystem::rename(path, moved);
    EXPECT_FALSE(archive->reopen_at(folder / "other.grf"));
    // Reading b's 2 stored bytes at data offset 4 of "AAAABB" gives "BB", so reads now go to the
    // moved file.
    ASSERT_TRUE(archive->reopen_at(moved));
    Bytes stored(2);
    ASSERT_TRUE(archive->stored_bytes(*archive->get_entry("data\\b.txt"))(stored));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "BB");
}

}  // namespace
}  // namespace archive::grf
