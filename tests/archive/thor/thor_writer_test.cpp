/*
 * Tests ThorWriter by reading its output back with ThorArchive and check_integrity. It covers
 * writer options, the integrity listing, streams copied unchanged with add_stored, the one-entry
 * limit of single-file mode, refused names, and write failures injected through FaultyFiles. The
 * sample contents are built once and reused. They span an empty entry, a short text, data longer
 * than several zlib chunks and a non-ASCII name. Every writer follows the same call order: create,
 * then add entries, then finish. Only after finish can the archive be opened.
 */
#include "archive/thor/thor_writer.hpp"

#include <random>

#include <gtest/gtest.h>

#include "archive/partial_file.hpp"
#include "archive/thor/integrity.hpp"
#include "archive/thor/thor_archive.hpp"
#include "tests/support/faulty_files.hpp"
#include "tests/support/scratch_folder.hpp"

namespace archive::thor {
namespace {

using archive::testing::Faults;
using archive::testing::FaultyFiles;
using archive::testing::read_file;
using archive::testing::ScratchFolder;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The fixed seed gives the same bytes on every run. Each byte keeps the low 8 bits of one
// generator draw.
Bytes random_bytes(std::size_t size) {
    std::mt19937 generator(11);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

struct Content {
    std::string name;
    Bytes bytes;
};

// The vector is built on first use and shared by every test. Random data crosses a chunk boundary
// by 5 bytes, while the repeated byte fills exactly two chunks.
const std::vector<Content>& sample_contents() {
    static const std::vector<Content> contents = {
        {"data\\empty.txt", {}},
        {"data\\hello.txt", bytes_of("hello")},
        {"data\\random.bin", random_bytes(3 * kZlibChunkSize + 5)},
        {"data\\caf\u00E9.txt", Bytes(2 * kZlibChunkSize, 'z')},
    };
    return contents;
}

class ThorWriterTest : public ::testing::Test {
protected:
    std::filesystem::path path(const char* name = "patch.thor") const { return folder_ / name; }

    ScratchFolder folder_;
};

// The last option field decides whether a "data.integrity" entry is added. It is counted in the
// expected entry total along with the contents and the one removal.
TEST_F(ThorWriterTest, RoundTripsThroughTheReader) {
    const ThorWriterOptions options_cases[] = {
        {ThorMode::MultipleFiles, true, "", true},
        {ThorMode::MultipleFiles, false, "extra.grf", false},
        {ThorMode::MultipleFiles, true, "d\u00E9j\u00E0.grf", true},
    };
    for (const auto& options : options_cases) {
        auto writer = ThorWriter::create(path(), options);
        ASSERT_TRUE(writer);
        for (const auto& content : sample_contents())
            ASSERT_TRUE(writer->add_content(content.name, content.bytes));
        ASSERT_TRUE(writer->add_removal("data\\old.txt"));
        ASSERT_TRUE(writer->finish());

        auto archive = ThorArchive::open(path());
        ASSERT_TRUE(archive) << archive.error().display();
        EXPECT_EQ(archive->mode(), ThorMode::MultipleFiles);
        EXPECT_EQ(archive->use_grf_merging(), options.use_grf_merging);
        EXPECT_EQ(archive->target_grf_name(), options.target_grf_name);
        // The count written in the header matches the records actually stored.
        EXPECT_EQ(archive->file_count(), archive->entries().size());
        EXPECT_EQ(archive->entries().size(), sample_contents().size() + 1 + (options.with_integrity ? 1 : 0));
        for (const auto& content : sample_contents()) {
            EXPECT_EQ(archive->read_file_content(content.name), content.bytes) << content.name;
        }
        EXPECT_TRUE(archive->get_entry("data\\old.txt")->is_removed);
        EXPECT_EQ(archive->get_entry(kIntegrityEntryName).has_value(), options.with_integrity);
        // The check passes both with a listing and without one, since a missing listing counts as
        // Valid.
        EXPECT_EQ(check_integrity(path()).outcome, IntegrityCheck::Outcome::Valid);
    }
}

// The default options include a listing. The removal is not listed, and neither is the listing
// itself.
TEST_F(ThorWriterTest, IntegrityEntryListsEveryStoredEntry) {
    auto writer = ThorWriter::create(path(), {});
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_content("a", bytes_of("123456789")));
    ASSERT_TRUE(writer->add_content("\xC3\xA9", Bytes{}));
    ASSERT_TRUE(writer->add_removal("gone"));
    ASSERT_TRUE(writer->finish());
    auto archive = ThorArchive::open(path());
    ASSERT_TRUE(archive);
    // cbf43926 is the CRC-32 of "123456789", and empty content lists 00000000. The UTF-8 name
    // "\xC3\xA9" is stored as the single byte \xE9. Each line ends in "\r\n".
    EXPECT_EQ(archive->read_file_content(kIntegrityEntryName), bytes_of("a=cbf43926\r\n\xE9=00000000\r\n"));
}

TEST_F(ThorWriterTest, CopiesStoredStreamsUnchanged) {
    auto source_writer = ThorWriter::create(path("source.thor"), {});
    ASSERT_TRUE(source_writer);
    for (const auto& content : sample_contents())
        ASSERT_TRUE(source_writer->add_content(content.name, content.bytes));
    ASSERT_TRUE(source_writer->finish());
    auto source = ThorArchive::open(path("source.thor"));
    ASSERT_TRUE(source);

    auto writer = ThorWriter::create(path("copy.thor"), {ThorMode::MultipleFiles, true, "", true});
    ASSERT_TRUE(writer);
    for (const auto& content : sample_contents()) {
        const auto entry = *source->get_entry(content.name);
        // add_stored takes an existing compressed stream and its uncompressed size, and it checks
        // the size by decompressing. An off-by-one size is therefore refused with the reader's
        // content message.
        ASSERT_TRUE(writer->add_stored(content.name, source->stored_bytes(entry), entry.size))
            << content.name;
    }
    const auto hello = *source->get_entry("data\\hello.txt");
    const auto wrong_size = writer->add_stored("wrong", source->stored_bytes(hello), hello.size + 1);
    ASSERT_FALSE(wrong_size);
    EXPECT_EQ(wrong_size.error().display(),
              "failed to parse archive: Decompressed content is not as expected");
    // After a failed add_stored, the same path can still be taken by a new writer.
    ASSERT_TRUE(ThorWriter::create(path("copy.thor"), {}));  // the failed writer is abandoned

    writer = ThorWriter::create(path("copy.thor"), {});
    for (const auto& content : sample_contents()) {
        const auto entry = *source->get_entry(content.name);
        ASSERT_TRUE(writer->add_stored(content.name, source->stored_bytes(entry), entry.size));
    }
    ASSERT_TRUE(writer->finish());
    auto copy = ThorArchive::open(path("copy.thor"));
    ASSERT_TRUE(copy);
    for (const auto& content : sample_contents()) {
        const auto original = *source->get_entry(content.name);
        const auto copied = *copy->get_entry(content.name);
        // Equal compressed sizes show the streams were copied, not recompressed. A valid integrity
        // check shows the checksums still match the content.
        EXPECT_EQ(copied.size_compressed, original.size_compressed);
        EXPECT_EQ(copy->read_file_content(content.name), content.bytes);
    }
    EXPECT_EQ(check_integrity(path("copy.thor")).outcome, IntegrityCheck::Outcome::Valid);
}

// Single-file mode refuses a removal, a second content and an integrity listing. Finishing with no
// entry at all is also refused.
TEST_F(ThorWriterTest, SingleFileHoldsExactlyOneEntry) {
    const ThorWriterOptions single{ThorMode::SingleFile, true, "x.grf", false};
    auto writer = ThorWriter::create(path(), single);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->add_removal("gone").error().is<SerializationError>());
    ASSERT_TRUE(writer->add_content("data\\random.bin", sample_contents()[2].bytes));
    EXPECT_TRUE(writer->add_content("second", bytes_of("x")).error().is<SerializationError>());
    ASSERT_TRUE(writer->finish());

    auto archive = ThorArchive::open(path());
    ASSERT_TRUE(archive) << archive.error().display();
    EXPECT_EQ(archive->mode(), ThorMode::SingleFile);
    EXPECT_EQ(archive->target_grf_name(), "x.grf");
    ASSERT_EQ(archive->entries().size(), 1u);
    EXPECT_EQ(archive->read_file_content("data\\random.bin"), sample_contents()[2].bytes);

    EXPECT_TRUE(
        ThorWriter::create(path(), {ThorMode::SingleFile, true, "", true}).error().is<SerializationError>());
    auto empty = ThorWriter::create(path(), single);
    EXPECT_TRUE(empty->finish().error().is<SerializationError>());
}

// A first "twice" is added before each case so that the duplicate case has something to collide
// with. The names with "=", a leading blank or "\r" would be misread by the integrity parser. They
// are refused only when a listing is written, which 625 confirms for "a=b". "data.integrity" is
// taken by the listing.
TEST_F(ThorWriterTest, RefusesNamesItCannotStore) {
    struct Case {
        std::string name;
        bool with_integrity;
        std::string error;
    };
    const Case cases[] = {
        {"\u4E2D.txt", false, "Encoding failed"},
        {std::string(256, 'n'), false, "Entry name is too long"},
        {"a=b", true, "Entry name cannot be listed in the integrity file"},
        {" a", true, "Entry name cannot be listed in the integrity file"},
        {"a\r", true, "Entry name cannot be listed in the integrity file"},
        {"data.integrity", true, "Duplicate entry name"},
        {"twice", false, "Duplicate entry name"},
    };
    for (const auto& c : cases) {
        auto writer = ThorWriter::create(path(), {ThorMode::MultipleFiles, true, "", c.with_integrity});
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->add_content("twice", bytes_of("1")));
        auto added = writer->add_content(c.name, bytes_of("x"));
        ASSERT_FALSE(added) << c.name;
        EXPECT_EQ(added.error().display(), "failed to serialize data: " + c.error) << c.name;
    }
    auto writer = ThorWriter::create(path(), {ThorMode::MultipleFiles, true, "", false});
    EXPECT_TRUE(writer->add_content("a=b", bytes_of("x")));
    EXPECT_TRUE(ThorWriter::create(path(), {ThorMode::MultipleFiles, true, std::string(256, 'g'), true})
                    .error()
                    .is<SerializationError>());
}

// Written as a tool writes its output: to a partial file beside the archive, moved onto it when complete.
TEST_F(ThorWriterTest, LeavesTheOldOrTheNewArchiveWhicheverWriteFails) {
    // Each attempt writes to a partial file through FaultyFiles. settle_partial_file then either
    // moves it onto the archive or drops it, depending on success. The attempt returns the result
    // and the number of writes it made.
    const auto write = [&](const Faults& faults, const std::vector<Content>& contents) {
        FaultyFiles files(faults);
        const auto partial = partial_path_of(path());
        auto written = [&]() -> ArchiveResult<void> {
            auto writer = TRY(ThorWriter::create(TRY(OutputFile::create(partial, files)), {}));
            for (const auto& content : contents) TRY(writer.add_content(content.name, content.bytes));
            TRY(writer.add_removal("data\\old.txt"));
            return writer.finish();
        }();
        if (const auto moved = settle_partial_file(partial, path(), written.has_value()))
            ADD_FAILURE() << moved.message();
        EXPECT_FALSE(std::filesystem::exists(partial));
        return std::pair(written, files.writes());
    };
    ASSERT_TRUE(write({}, {{"data\\hello.txt", bytes_of("hello")}}).first);
    const std::string old_archive = read_file(path());
    // A clean run counts the writes, which sets how many single-write failures the loop below
    // tries.
    const auto [counted, writes] = write({}, sample_contents());
    ASSERT_TRUE(counted);
    const std::string new_archive = read_file(path());
    // Short writes must still produce the same bytes as a clean run.
    ASSERT_TRUE(write({.short_writes = true}, sample_contents()).first);
    EXPECT_EQ(read_file(path()), new_archive);

    // Each write is failed in turn, from the first to the last. Each time the error is the
    // no-space I/O error, the old archive survives untouched, and a following clean run produces
    // the new archive again.
    for (std::uint64_t failing = 1; failing <= writes; ++failing) {
        archive::testing::write_file(path(), old_archive);
        const auto failed = write({.failing_write = failing}, sample_contents()).first;
        ASSERT_FALSE(failed) << "write " << failing;
        EXPECT_EQ(failed.error().display(),
                  ArchiveError::io(std::make_error_code(std::errc::no_space_on_device)).display());
        EXPECT_EQ(read_file(path()), old_archive) << "write " << failing;
        ASSERT_TRUE(write({}, sample_contents()).first) << "write " << failing;
        EXPECT_EQ(read_file(path()), new_archive) << "write " << failing;
    }
}

}  // namespace
}  // namespace archive::thor
