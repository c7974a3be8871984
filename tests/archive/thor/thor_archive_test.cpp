/*
 * Tests ThorArchive::open on archives held in memory or on disk, covering the header, the table
 * location and records, single-file blocks, content decompression and extraction. Most inputs are
 * assembled with the raw_thor helpers, and some are produced by ThorWriter. Failures are checked
 * by their displayed message, which always starts with "failed to parse archive: ". The exceptions
 * are a lookup of an unknown name and the error kind of an I/O failure. Accepted archives are
 * checked through the accessors and read_file_content.
 */
#include "archive/thor/thor_archive.hpp"

#include <gtest/gtest.h>

#include "archive/thor/thor_writer.hpp"
#include "tests/archive/memory_input.hpp"
#include "tests/support/raw_thor.hpp"
#include "tests/support/scratch_folder.hpp"

namespace archive::thor {
namespace {

using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using namespace archive::thor::testing;

// These are the raw 16-bit header values for each mode, as written by raw_header.
constexpr auto kSingle = static_cast<std::uint16_t>(ThorMode::SingleFile);
constexpr auto kMultiple = static_cast<std::uint16_t>(ThorMode::MultipleFiles);

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class ThorArchiveTest : public ::testing::Test {
protected:
    // The bytes are wrapped as an InputFile, so no file on disk is involved.
    ArchiveResult<ThorArchive> open_bytes(const std::string& bytes) {
        return ThorArchive::open(archive::testing::input_of(bytes));
    }

    ScratchFolder folder_;
};

TEST_F(ThorArchiveTest, RefusesMalformedHeadersAndBlocks) {
    // The location is a table size of 0 followed by offset 40: the 32-byte header with an empty
    // target name plus the 8 location bytes.
    const std::string empty_table_location = u32le(0) + u32le(40);
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // The first four signature cases replace the 24 leading bytes of a valid header. This shows
    // the signature is compared exactly, down to a single letter or year. The target name is
    // checked as UTF-8, unlike entry names.
    const Case cases[] = {
        {"signature alone", std::string(kSignature), "Failed to parse THOR header"},
        {"wrong signature", "ASSF (C) 2007 Qorvid DEX" + raw_header(kMultiple).substr(24),
         "Failed to parse THOR header"},
        {"maker name with a digit", "ASSF (C) 2007 Qorv1d DEV" + raw_header(kMultiple).substr(24),
         "Failed to parse THOR header"},
        {"another year", "ASSF (C) 2008 Qorvid DEV" + raw_header(kMultiple).substr(24),
         "Failed to parse THOR header"},
        {"target name cut short", raw_header(kMultiple, "data.grf").substr(0, 36),
         "Failed to parse THOR header"},
        {"target name not UTF-8", raw_header(kMultiple, "\xC3(") + empty_table_location,
         "Failed to parse THOR header"},
        {"mode 0x0130", raw_header(0x0130) + empty_table_location, "Invalid THOR header mode"},
        {"single file, nothing after the header", raw_header(kSingle), "Failed to parse THOR file table"},
        {"single file, block cut short", raw_header(kSingle) + std::string(9, '\0'),
         "Failed to parse THOR file entry"},
        {"single file, name cut short",
         raw_header(kSingle) + std::string(9, '\0') +
             "\x05"
             "abc",
         "Failed to parse THOR file entry"},
        {"multiple files, location cut short", raw_header(kMultiple) + u32le(0) + "\0\0\0",
         "Failed to parse THOR file table"},
        {"table offset inside the location", raw_header(kMultiple) + u32le(0) + u32le(32 + 7),
         "Invalid THOR file table offset"},
        {"table size with the top bit set", raw_header(kMultiple) + u32le(0x80000000u) + u32le(40),
         "Invalid THOR file table size"},
        {"first record incomplete",
         raw_multiple_files("",
                            "\x05"
                            "ab"),
         "Failed to parse THOR file entries"},
        {"first kept record without sizes",
         raw_multiple_files("", std::string("\x01"
                                            "a\0",
                                            3) +
                                    u32le(0)),
         "Failed to parse THOR file entries"},
    };
    // Each message is the fixed parse prefix followed by the case's own text.
    for (const auto& c : cases) {
        auto archive = open_bytes(c.bytes);
        ASSERT_FALSE(archive) << c.what;
        EXPECT_EQ(archive.error().display(), "failed to parse archive: " + c.error) << c.what;
    }
}

// A merging byte of 1 reads as true, and other values such as 0 and 2 read as false. The target
// name comes back as the UTF-8 text that was written.
TEST_F(ThorArchiveTest, ReadsTheHeaderFields) {
    struct Case {
        std::uint16_t mode;
        std::uint8_t merging;
        std::string target;
        ThorMode expected_mode;
        bool expected_merging;
        std::uint32_t file_count;
    };
    const Case cases[] = {
        {0x0030, 1, "", ThorMode::MultipleFiles, true, 0},
        {0x0030, 2, "extra.grf", ThorMode::MultipleFiles, false, 0},
        {0x0030, 0, "d\xC3\xA9j\xC3\xA0.grf", ThorMode::MultipleFiles, false, 0},
        {0x0021, 1, "", ThorMode::SingleFile, true, 1},
    };
    for (const auto& c : cases) {
        std::string bytes = raw_header(c.mode, c.target, c.merging, c.file_count);
        // Single mode gets a block with zero sizes and the one-byte name "a". Multiple mode gets
        // an empty table placed right after its own 8-byte location, at bytes.size() + 8.
        bytes += c.mode == kSingle ? std::string(9, '\0') +
                                         "\x01"
                                         "a"
                                   : u32le(0) + u32le(static_cast<std::uint32_t>(bytes.size() + 8));
        auto archive = open_bytes(bytes);
        ASSERT_TRUE(archive) << archive.error().display();
        EXPECT_EQ(archive->mode(), c.expected_mode);
        EXPECT_EQ(archive->use_grf_merging(), c.expected_merging);
        EXPECT_EQ(archive->target_grf_name(), c.target);
        EXPECT_EQ(archive->file_count(), c.file_count);
    }
}

// An upload or a copy that broke off leaves a patch that announces bytes it does not hold. It is
// refused wherever it was cut, never read as a patch with fewer entries.
TEST_F(ThorArchiveTest, RefusesAPatchCutOffAnywhere) {
    // The patch is written by ThorWriter so that the cuts fall in a real layout: a multi-chunk
    // stream, a removal and the table at the end.
    const auto path = folder_ / "whole.thor";
    auto writer = ThorWriter::create(path, {});
    ASSERT_TRUE(writer);
    // Three chunks make the stored stream long enough for whole.size() / 2 to cut inside it.
    const std::string big(3 * kZlibChunkSize, 'b');
    ASSERT_TRUE(writer->add_content(
        "data\\a.txt", std::span(reinterpret_cast<const std::uint8_t*>(big.data()), big.size())));
    ASSERT_TRUE(writer->add_removal("data\\old.txt"));
    ASSERT_TRUE(writer->finish());
    const std::string whole = read_file(path);
    auto opened = open_bytes(whole);
    ASSERT_TRUE(opened) << opened.error().display();
    // The table location of the complete patch is kept to build the message expected for every
    // later cut.
    const auto table = *opened->table_location();

    // Cuts before kRawDataStart end inside the header or the table location and give a header
    // parse error. Any later cut leaves the table, which sits at the end, out of reach, and the
    // message reports the cut length as the file size.
    const std::size_t header_end = kRawDataStart;
    const std::size_t cuts[] = {10,
                                header_end - 3,
                                header_end + 1,
                                whole.size() / 2,
                                static_cast<std::size_t>(table.offset),
                                static_cast<std::size_t>(table.offset) + 3,
                                whole.size() - 1};
    for (const std::size_t cut : cuts) {
        const auto refused = open_bytes(whole.substr(0, cut));
        ASSERT_FALSE(refused) << cut;
        const std::string message = refused.error().display();
        if (cut < header_end) {
            EXPECT_TRUE(message.starts_with("failed to parse archive: Failed to parse THOR")) << message;
        } else {
            EXPECT_EQ(message, "failed to parse archive: Archive is malformed: the entry table of " +
                                   std::to_string(table.compressed_size) + " bytes at offset " +
                                   std::to_string(table.offset) + " lies beyond the end of the file (" +
                                   std::to_string(cut) + " bytes)");
        }
    }
}

TEST_F(ThorArchiveTest, RefusesAnnouncedBytesItDoesNotHold) {
    // The block announces 100 compressed bytes for "a" at offset 43, which is the 32-byte header
    // plus the 10-byte block plus the 1-byte name. No bytes follow.
    const std::string single_beyond = raw_header(kSingle) + '\0' + u32le(100) + u32le(5) +
                                      "\x01"
                                      "a";
    const std::string kept_beyond = raw_multiple_files("", kept_record("far", kRawDataStart, 1000, 5));
    const std::string removal = removed_record("gone");
    struct Case {
        const char* what;
        std::string bytes;
        std::string cause;
    };
    // The count check works from the table size. Two 6-byte removal records make a 12-byte table,
    // which holds the 2 announced entries but not 7.
    const Case cases[] = {
        {"single file, data beyond the end", single_beyond,
         "the entry 'a' of 100 bytes at offset 43 lies beyond the end of the file (" +
             std::to_string(single_beyond.size()) + " bytes)"},
        {"kept entry beyond the end", kept_beyond,
         "the entry 'far' of 1000 bytes at offset 40 lies beyond the end of the file (" +
             std::to_string(kept_beyond.size()) + " bytes)"},
        {"entries announced, empty table", raw_multiple_files("", "", 1),
         "the header announces 1 entries, more than its entry table of 0 bytes can hold"},
        {"more entries than the table holds", raw_multiple_files("", removal + removal, 7),
         "the header announces 7 entries, more than its entry table of 12 bytes can hold"},
    };
    for (const auto& c : cases) {
        auto archive = open_bytes(c.bytes);
        ASSERT_FALSE(archive) << c.what;
        EXPECT_EQ(archive.error().display(), "failed to parse archive: Archive is malformed: " + c.cause)
            << c.what;
    }
    EXPECT_TRUE(open_bytes(raw_multiple_files("", removal + removal, 2))) << "as many as it announces";
}

// This offset, 40, is the first byte after the location, one past the offset refused above.
TEST_F(ThorArchiveTest, TableOffsetRightAfterTheLocationIsAccepted) {
    auto archive = open_bytes(raw_multiple_files("", ""));
    ASSERT_TRUE(archive) << archive.error().display();
    EXPECT_TRUE(archive->entries().empty());
    EXPECT_EQ(archive->table_location()->offset, 32 + 8);
}

// The last record is cut to 10 of its bytes. Unlike an incomplete first record, it is dropped
// silently while the earlier records are kept.
TEST_F(ThorArchiveTest, ParsesTableRecords) {
    // The "\x81\xE9" name shows that each byte of an entry name becomes the character of the same
    // value.
    const std::string records = kept_record("data\\a.txt", 100, 20, 30) + removed_record("data\\old.txt") +
                                kept_record("dup", 1, 2, 3) + kept_record("dup", 4, 5, 6) +
                                kept_record("\x81\xE9", 7, 8, 9) + kept_record("cut", 1, 2, 3).substr(0, 10);
    auto archive = open_bytes(raw_multiple_files(std::string(100, 'x'), records));
    ASSERT_TRUE(archive) << archive.error().display();
    const ThorFileEntry expected[] = {
        {"data\\a.txt", 100, 20, 30, false},
        {"data\\old.txt", 0, 0, 0, true},
        {"dup", 4, 5, 6, false},  // the later record wins
        {"\u0081\u00E9", 7, 8, 9, false},
    };
    // There are four entries: the two "dup" records share one slot, and the cut record is not
    // counted.
    EXPECT_EQ(archive->entries().size(), std::size(expected));  // the cut-off last record is dropped
    for (const auto& entry : expected) EXPECT_EQ(archive->get_entry(entry.relative_path), entry);
    // Lookup is case-sensitive, so "DUP" does not find "dup".
    EXPECT_FALSE(archive->get_entry("DUP"));
}

// The expected offset is traced as 32 header bytes, plus 5 for "x.grf", plus the 10-byte block,
// plus 4 for "f.gz", giving 51. The content starts right there.
TEST_F(ThorArchiveTest, SingleFileEntryFollowsItsBlock) {
    const std::string data = zlib("single content");
    std::string bytes = raw_header(kSingle, "x.grf") + '\0' + u32le(static_cast<std::uint32_t>(data.size())) +
                        u32le(14) +
                        "\x04"
                        "f.gz" +
                        data;
    auto archive = open_bytes(bytes);
    ASSERT_TRUE(archive) << archive.error().display();
    const auto entry = archive->get_entry("f.gz");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->offset, 32u + 5 + 10 + 4);
    EXPECT_FALSE(entry->is_removed);
    EXPECT_EQ(text_of(*archive->read_file_content("f.gz")), "single content");
}

// All kept records share one stream but announce different sizes. Output must match the announced
// size exactly, so one byte more or less fails in the same way as a stream cut to 2 bytes.
TEST_F(ThorArchiveTest, ContentMustHaveTheAnnouncedSize) {
    const std::string data = zlib("abcd");
    const auto length = static_cast<std::uint32_t>(data.size());
    const std::string records = kept_record("exact", kRawDataStart, length, 4) +
                                kept_record("one byte more", kRawDataStart, length, 3) +
                                kept_record("one byte less", kRawDataStart, length, 5) +
                                kept_record("stream cut", kRawDataStart, 2, 4) +
                                kept_record("nothing stored", kRawDataStart, 0, 0) + removed_record("gone");
    auto archive = open_bytes(raw_multiple_files(data, records));
    ASSERT_TRUE(archive) << archive.error().display();
    EXPECT_EQ(text_of(*archive->read_file_content("exact")), "abcd");
    // Zero stored bytes with size 0, and a removed entry, both read as empty content rather than
    // as an error.
    EXPECT_TRUE(archive->read_file_content("nothing stored")->empty());
    EXPECT_TRUE(archive->read_file_content("gone")->empty());
    for (const char* name : {"one byte more", "one byte less", "stream cut"}) {
        auto content = archive->read_file_content(name);
        ASSERT_FALSE(content) << name;
        EXPECT_EQ(content.error().display(),
                  "failed to parse archive: Decompressed content is not as expected")
            << name;
    }
    // An unknown name gets a lookup error, not a parse error.
    EXPECT_EQ(archive->read_file_content("absent").error().display(), "failed to find file entry 'absent'");
}

// Undecodable stream data is an IoError. This keeps it apart from the size mismatch above, which
// is reported as malformed content.
TEST_F(ThorArchiveTest, CorruptStreamIsAnIoError) {
    const std::string data = "\x78\x9C garbage";
    auto archive = open_bytes(raw_multiple_files(data, kept_record("bad", kRawDataStart, 10, 4)));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->read_file_content("bad").error().is<IoError>());
}

// The 10 stored bytes are not a zlib stream. Getting the size message instead of an IoError shows
// that the announced size is refused before any decompression.
TEST_F(ThorArchiveTest, RefusesToBufferHugeEntriesWithoutReadingThem) {
    auto archive = open_bytes(
        raw_multiple_files(std::string(10, 'x'), kept_record("huge", kRawDataStart, 10, 0x80000000u)));
    ASSERT_TRUE(archive);
    auto content = archive->read_file_content("huge");
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().display(),
              "failed to parse archive: Entry is too large to be read into memory");
}

// "bad" announces 8 bytes for a stream that decompresses to 9.
TEST_F(ThorArchiveTest, ExtractWritesTheContentAndLeavesNothingOnFailure) {
    const std::string data = zlib("extracted");
    const auto length = static_cast<std::uint32_t>(data.size());
    auto archive = open_bytes(raw_multiple_files(
        data, kept_record("good", kRawDataStart, length, 9) + kept_record("bad", kRawDataStart, length, 8)));
    ASSERT_TRUE(archive);
    const auto destination = folder_ / "out.txt";
    // The old text is longer than "extracted". The later equality therefore shows the destination
    // is replaced in full, not overwritten in place.
    write_file(destination, "old content that is longer");
    ASSERT_TRUE(archive->extract_file("good", destination));
    EXPECT_EQ(read_file(destination), "extracted");

    // A failed extraction leaves the earlier content in place.
    EXPECT_FALSE(archive->extract_file("bad", destination));
    EXPECT_EQ(read_file(destination), "extracted");
    EXPECT_TRUE(archive->extract_file("good", folder_ / "missing" / "out.txt").error().is<IoError>());
    // One file remains in the folder. Neither the failed extraction nor the missing folder left a
    // partial file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(ThorArchiveTest, MissingFileIsAnIoError) {
    EXPECT_TRUE(ThorArchive::open(folder_ / "absent.thor").error().is<IoError>());
}

}  // namespace
}  // namespace archive::thor
