// Version 0x300 archives, read and written: 64-bit positions, the field in front of the table's lengths,
// signatures other than "Master of Magic", the publisher's encrypted entries, and archives past 4 GiB held
// in sparse files (a few kilobytes on disk).

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "archive/archive_format.hpp"
#include "archive/grf/builder.hpp"
#include "archive/grf/grf_archive.hpp"
#include "archive/little_endian.hpp"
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

// Positions of several GiB pass 32 bits, hence the 64-bit type.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Written in the 0x300 field in front of the table's lengths; the tests check that it survives
// reading and writing.
constexpr std::uint32_t kTableField = 0xA1B2C3D4;

// Copies the first 16 bytes of text; text must hold at least that many, since copy_n reads that
// many in any case.
GrfSignature signature_of(const std::string& text) {
    GrfSignature signature{};
    std::copy_n(text.begin(), signature.size(), signature.begin());
    return signature;
}

// The format reported by an archive with kEventHorizon's signature, version 0x300 and kTableField.
const GrfFormat kEventHorizonFormat{
    .version = kVersion300, .signature = signature_of(kEventHorizon), .table_field = kTableField};

// A byte view over the string without a copy, so the string must outlive the view.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A zlib stream of "hello" and the records of a 0x300 table over it: a file, a folder, and a file the
// publisher encrypted (flags 0x80 without 0x01).
const std::string kHello = zlib_compress("hello");
const auto kHelloLength = static_cast<std::uint32_t>(kHello.size());
// sealed.spr sits right after the hello stream; its 8 aligned bytes are the "SEALED!!" that
// raw_archive_300 appends.
const std::vector<RawRecord> kRecords = {
    {.name = "data\\hello.txt", .size_compressed = kHelloLength, .aligned = kHelloLength, .size = 5},
    {.name = "data", .flags = 0},
    {.name = "data\\sealed.spr",
     .size_compressed = 4,
     .aligned = 8,
     .size = 20,
     .flags = 0x80,
     .data_offset = kHelloLength},
};

// The data is the hello stream plus 8 bytes, so the table offset is kHello.size() + 8.
std::string raw_archive_300() {
    return raw_grf_300({.file_count = 3}, kHello + "SEALED!!",
                       table_block_300(raw_table(kRecords, true), kTableField));
}

// Returns the content, or "failed: " with the error, so a failure shows up in the compared string.
std::string content_of(GrfArchive& archive, std::string_view name) {
    auto content = archive.read_file_content(name);
    if (!content) return "failed: " + content.error().display();
    return {content->begin(), content->end()};
}

std::string parse_failure(const ArchiveResult<GrfArchive>& opened) {
    if (opened || !opened.error().is<ParsingError>()) return "not a parsing error";
    return std::get<ParsingError>(opened.error().variant()).message;
}

// The bytes a file takes on disk, where the system says.
std::optional<std::uint64_t> disk_usage(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::uint64_t(status.st_blocks) * 512;
#endif
}

void expect_small_on_disk(const std::filesystem::path& path) {
    if (const auto used = disk_usage(path)) {
        // A sparse file past 4 GiB keeps only its written pieces on disk, far under 1 MiB.
        EXPECT_LT(*used, 1u << 20) << "the file is not sparse";
    }
}

// Writes each piece at its position, leaving holes between them.
void write_sparse(const std::filesystem::path& path,
                  const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
    // Seeking past the end and then writing leaves the gap unwritten, and file systems that
    // support holes keep it as one.
    std::ofstream out(path, std::ios::binary);
    for (const auto& [position, piece] : pieces) {
        out.seekp(static_cast<std::streamoff>(position));
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    ASSERT_TRUE(out.good());
}

std::string read_range(const std::filesystem::path& path, std::uint64_t position, std::size_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(position));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    // Reads past the end stop short, and the string is cut to what was read.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The decompressed table of the 0x300 archive at `path`, found through its header.
std::string table_of_300(const std::filesystem::path& path) {
    // Header bytes 30 to 37 hold the 64-bit table offset, relative to the end of the header. The
    // 12-byte descriptor there starts with the table field, then has the compressed length at 4
    // and the uncompressed length at 8.
    const std::string header = read_range(path, 0, kHeaderSize);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(header.data());
    const std::string descriptor = read_range(path, load_u64le(raw + 30) + kHeaderSize, 12);
    const auto* lengths = reinterpret_cast<const std::uint8_t*>(descriptor.data());
    const std::string compressed =
        read_range(path, load_u64le(raw + 30) + kHeaderSize + 12, load_u32le(lengths + 4));
    return zlib_decompress(compressed, load_u32le(lengths + 8));
}

TEST(GrfVersion300, ReadsAnArchiveWithAnotherSignatureAFieldAFolderAndAnEncryptedEntry) {
    auto archive = GrfArchive::open(input_of(raw_archive_300()));
    ASSERT_TRUE(archive) << archive.error().display();
    EXPECT_EQ(archive->version(), kVersion300);
    EXPECT_EQ(archive->format(), kEventHorizonFormat);
    EXPECT_EQ(archive->file_count(), 3u);
    EXPECT_EQ(archive->seed(), 0u);
    EXPECT_EQ(archive->table_offset(), kHello.size() + 8);
    ASSERT_EQ(archive->entries().size(), 3u);

    EXPECT_EQ(content_of(*archive, "data\\hello.txt"), "hello");
    const auto folder = archive->get_entry("data");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_folder());
    const auto sealed = archive->get_entry("data\\sealed.spr");
    ASSERT_TRUE(sealed);
    // The offset is absolute: 46 header bytes plus the hello stream.
    EXPECT_EQ(*sealed, (GrfFileEntry{"data\\sealed.spr", kHeaderSize + kHello.size(), 4, 8, 20, 0x80}));
    EXPECT_FALSE(sealed->is_folder());
    EXPECT_TRUE(sealed->is_encrypted());
    // Encrypted entries are listed, but reading their content is refused.
    EXPECT_FALSE(archive->read_file_content("data\\sealed.spr"));

    auto file = input_of(raw_archive_300());
    // Format detection also accepts an archive with this other signature.
    EXPECT_EQ(detect_archive_format(file), std::optional(ArchiveFormat::Grf));
}

TEST(GrfVersion300, RefusesMalformedHeadersAndTables) {
    const std::string block = table_block_300(raw_table(kRecords, true));
    std::string top_byte_set = raw_grf_300({.file_count = 3}, kHello, block);
    // Byte 37 is the top byte of the 64-bit table offset held in bytes 30 to 37.
    top_byte_set[37] = 1;
    std::string other_minor = raw_grf_300({.signature = kGrfSignature, .file_count = 3}, kHello, block);
    // Byte 42 is the low byte of the version in bytes 42 to 45, which turns 0x300 into 0x301; with
    // the standard signature, only the version is wrong.
    other_minor[42] = 1;
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // 1 << 20 = 1048576, plus 46 gives 1048622. The cut-short descriptor has only 8 of the 12
    // bytes a 0x300 descriptor needs, so the table at 46 lies past the 54-byte file. Records laid
    // out for 0x200 do not parse as 0x300 records.
    const Case cases[] = {
        {"a top byte of the table offset set", top_byte_set,
         "Failed to parse archive (header): the version 0x300 table offset has its top bytes set"},
        {"a version of 3.1", other_minor, "Unsupported archive version"},
        {"the table beyond the file", raw_header_300({.table_offset = 1 << 20, .file_count = 3}) + block,
         "the file table at offset 1048622 lies beyond the end of the file (" +
             std::to_string(kHeaderSize + block.size()) + " bytes)"},
        {"the descriptor cut short", raw_header_300({.file_count = 3}) + le32(0) + le32(8),
         "the file table at offset 46 lies beyond the end of the file (54 bytes)"},
        {"four billion entries announced", raw_grf_300({.file_count = 4'000'000'000u}, kHello, block),
         "Failed to parse file table"},
        {"records read with the 17 bytes of version 0x200",
         raw_grf_300({.file_count = 3}, kHello, table_block_300(raw_table(kRecords))),
         "Failed to parse file table"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_failure(GrfArchive::open(input_of(c.bytes))), c.message) << c.what;
}

class GrfVersion300Writing : public ::testing::Test {
protected:
    // Creates an empty output file and a builder that writes the given format into it.
    GrfArchiveBuilder new_builder(const std::filesystem::path& path, const GrfFormat& format) {
        auto file = OutputFile::create(path);
        EXPECT_TRUE(file);
        auto builder = GrfArchiveBuilder::create(std::move(*file), {}, format);
        EXPECT_TRUE(builder) << builder.error().display();
        return std::move(*builder);
    }

    static GrfArchive opened(const std::filesystem::path& path) {
        auto archive = GrfArchive::open(path);
        EXPECT_TRUE(archive) << archive.error().display();
        return std::move(*archive);
    }

    // Opens the archive and then the same file for writing, so the builder updates it in place;
    // either failure is passed on.
    static ArchiveResult<GrfArchiveBuilder> updater(const std::filesystem::path& path) {
        auto archive = GrfArchive::open(path);
        if (!archive) return archive_failure(archive.error());
        auto file = OutputFile::open_existing(path);
        if (!file) return archive_failure(file.error());
        return GrfArchiveBuilder::from_archive(std::move(*archive), std::move(*file));
    }

    ScratchFolder folder_;
};

TEST_F(GrfVersion300Writing, WritesEitherVersionAndReadsItBack) {
    struct Case {
        const char* what;
        GrfFormat format;
        std::string header_tail;  // offset, count and version as the header stores them
        std::string descriptor_start;
    };
    // The hello stream and the two bytes "pq" come first, so the table starts kHelloLength + 2
    // bytes past the header.
    const std::string table_offset = le32(kHelloLength + 2);
    // Header bytes 30 to 45 hold different fields per version. In 0x200 they are the table offset,
    // a zero seed, the count stored as 2 + 7, then the version. In 0x300 they are the 64-bit
    // offset with its top half zero, the plain count 2, then the version. Only 0x300 puts the
    // table field in front of the lengths.
    const Case cases[] = {
        {"0x200", {}, table_offset + le32(0) + le32(2 + 7) + le32(0x200), ""},
        {"0x300", kEventHorizonFormat, table_offset + le32(0) + le32(2) + le32(0x300), le32(kTableField)},
    };
    for (const auto& c : cases) {
        const auto path = folder_ / (std::string(c.what) + ".grf");
        auto builder = new_builder(path, c.format);
        // import_raw takes the stored bytes, the uncompressed size and the stored length.
        ASSERT_TRUE(builder.import_raw("hello.txt", bytes(kHello), 5, kHelloLength));
        ASSERT_TRUE(builder.import_raw("empty", bytes("pq"), 0, 2));
        ASSERT_TRUE(builder.finish());

        const std::string written = read_file(path);
        EXPECT_EQ(written.substr(0, 16),
                  std::string(reinterpret_cast<const char*>(c.format.signature.data()), 16))
            << c.what;
        EXPECT_EQ(written.substr(30, 16), c.header_tail) << c.what;
        EXPECT_EQ(written.substr(kHeaderSize + kHelloLength + 2, c.descriptor_start.size()),
                  c.descriptor_start)
            << c.what;
        auto archive = opened(path);
        EXPECT_EQ(archive.format(), c.format) << c.what;
        EXPECT_EQ(content_of(archive, "hello.txt"), "hello") << c.what;
        // "empty" has size 0 and 2 stored bytes right after hello, at 46 + kHelloLength, with
        // flags 1.
        EXPECT_EQ(archive.get_entry("empty"), (GrfFileEntry{"empty", kHeaderSize + kHelloLength, 2, 2, 0, 1}))
            << c.what;
    }
}

// An empty table holds no record to show the layout: the update takes it from the version.
TEST_F(GrfVersion300Writing, UpdatesAnEmptyArchiveInItsOwnVersion) {
    const auto path = folder_ / "empty.grf";
    ASSERT_TRUE(new_builder(path, kEventHorizonFormat).finish());
    auto update = updater(path);
    ASSERT_TRUE(update) << update.error().display();
    ASSERT_TRUE(update->import_raw("hello.txt", bytes(kHello), 5, kHelloLength));
    ASSERT_TRUE(update->finish());

    auto archive = opened(path);
    EXPECT_EQ(archive.format(), kEventHorizonFormat);
    EXPECT_EQ(content_of(archive, "hello.txt"), "hello");
}

TEST_F(GrfVersion300Writing, RefusesFormatsItsReaderWouldNotTake) {
    // A 0x103 format, and a 0x200 format with a signature other than the default, are both refused
    // when the builder is created.
    const GrfFormat formats[] = {{.version = 0x103},
                                 {.version = kVersion200, .signature = signature_of(kEventHorizon)}};
    for (const auto& format : formats) {
        auto file = OutputFile::create(folder_ / "refused.grf");
        ASSERT_TRUE(file);
        auto refused = GrfArchiveBuilder::create(std::move(*file), {}, format);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is<SerializationError>());
    }
}

TEST_F(GrfVersion300Writing, ConvertedFormatsKeepWhatTheTargetVersionHolds) {
    // Converting to 0x200 drops the signature and the field, giving the default format. Converting
    // back yields plain 0x300, so what was dropped is not restored. Converting to the same version
    // changes nothing.
    EXPECT_EQ(kEventHorizonFormat.converted_to(kVersion200), GrfFormat{});
    EXPECT_EQ(kEventHorizonFormat.converted_to(kVersion200).converted_to(kVersion300),
              (GrfFormat{.version = kVersion300}));
    EXPECT_EQ(kEventHorizonFormat.converted_to(kVersion300), kEventHorizonFormat);
}

TEST_F(GrfVersion300Writing, CopiesEntriesAcrossVersionsWithTheirRecords) {
    const auto source_path = folder_ / "source.grf";
    write_file(source_path, raw_archive_300());
    auto source = opened(source_path);
    const auto converted_path = folder_ / "converted.grf";
    {
        auto builder = new_builder(converted_path, kEventHorizonFormat.converted_to(kVersion200));
        // The source goes to 0x200 and then back to 0x300; each copy must keep every record's
        // flags and sizes, including those of the encrypted entry.
        for (const auto& entry : source.entries()) ASSERT_TRUE(builder.import_grf_entry(source, entry));
        ASSERT_TRUE(builder.finish());
    }
    auto converted = opened(converted_path);
    const auto back_path = folder_ / "back.grf";
    {
        auto builder = new_builder(back_path, converted.format().converted_to(kVersion300));
        for (const auto& entry : converted.entries()) ASSERT_TRUE(builder.import_grf_entry(converted, entry));
        ASSERT_TRUE(builder.finish());
    }
    auto back = opened(back_path);
    EXPECT_EQ(converted.version(), kVersion200);
    EXPECT_EQ(back.version(), kVersion300);
    for (const auto& entry : source.entries()) {
        for (GrfArchive* copy : {&converted, &back}) {
            auto copied = copy->get_entry(entry.relative_path);
            ASSERT_TRUE(copied) << entry.relative_path;
            EXPECT_EQ(copied->flags, entry.flags);
            EXPECT_EQ(copied->size, entry.size);
            EXPECT_EQ(copied->size_compressed, entry.size_compressed);
            EXPECT_EQ(copied->size_compressed_aligned, entry.size_compressed_aligned);
        }
    }
    EXPECT_EQ(content_of(back, "data\\hello.txt"), "hello");
}

// Entries near the start, at 3 GiB (so that no free gap reaches 4 GiB) and past 5 GiB, with the table
// after them.
TEST_F(GrfVersion300Writing, ReadsAndUpdatesInPlaceAnArchivePast4GiB) {
    const std::vector<RawRecord> records = {
        {.name = "near", .size_compressed = kHelloLength, .aligned = kHelloLength, .size = 5},
        {.name = "middle",
         .size_compressed = kHelloLength,
         .aligned = kHelloLength,
         .size = 5,
         .data_offset = 3 * kGiB},
        {.name = "far",
         .size_compressed = kHelloLength,
         .aligned = kHelloLength,
         .size = 5,
         .data_offset = 5 * kGiB},
        {.name = "far sealed",
         .size_compressed = 4,
         .aligned = 8,
         .size = 20,
         .flags = 0x80,
         .data_offset = 5 * kGiB + kHelloLength},
    };
    // The table follows sealed's 8 bytes past 5 GiB; each piece is written at 46 plus its data
    // offset.
    const std::uint64_t table_offset = 5 * kGiB + kHelloLength + 8;
    const auto path = folder_ / "large.grf";
    write_sparse(path,
                 {{0, raw_header_300({.table_offset = table_offset, .file_count = 4})},
                  {kHeaderSize, kHello},
                  {kHeaderSize + 3 * kGiB, kHello},
                  {kHeaderSize + 5 * kGiB, kHello + "SEALED!!"},
                  {kHeaderSize + table_offset, table_block_300(raw_table(records, true), kTableField)}});
    // Checks that the file really is sparse, where the system can tell.
    expect_small_on_disk(path);
    {
        auto archive = opened(path);
        EXPECT_EQ(archive.table_offset(), table_offset);
        EXPECT_EQ(archive.get_entry("far")->offset, kHeaderSize + 5 * kGiB);
        EXPECT_EQ(content_of(archive, "far"), "hello");
    }

    // The update adds one entry and replaces "middle"; the file must still be small afterwards,
    // which shows that the holes were not filled.
    auto builder = updater(path);
    ASSERT_TRUE(builder) << builder.error().display();
    ASSERT_TRUE(builder->import_raw("added", bytes(kHello), 5, kHelloLength));
    ASSERT_TRUE(builder->import_raw("middle", bytes(kHello), 5, kHelloLength));
    ASSERT_TRUE(builder->finish());
    expect_small_on_disk(path);

    auto updated = opened(path);
    EXPECT_EQ(updated.format(), kEventHorizonFormat);
    EXPECT_EQ(updated.entries().size(), 5u);
    EXPECT_EQ(content_of(updated, "added"), "hello");
    EXPECT_EQ(content_of(updated, "middle"), "hello");
    // near, far and far sealed were left alone, so their 0x300 records appear byte for byte in the
    // new table.
    const std::string table = table_of_300(path);
    for (const std::size_t untouched : {0, 2, 3}) {
        EXPECT_NE(table.find(raw_record(records[untouched], true)), std::string::npos)
            << records[untouched].name;
    }
}

// One entry covers the first 4 GiB but 256 bytes, its bytes a hole of the sparse file, and the table
// follows it.
TEST_F(GrfVersion300Writing, Version200RefusesToPass4GiBAndLeavesTheArchiveAsItWas) {
    // The table starts at 46 + covered = 0xFFFFFF00, 256 bytes below 4 GiB, the limit of 0x200's
    // 32-bit offsets.
    const std::uint32_t covered = 0xFFFFFF00 - kHeaderSize;
    const std::string block =
        table_block(raw_table({{.name = "big", .size_compressed = covered, .aligned = covered}}));
    const auto path = folder_ / "full.grf";
    write_sparse(
        path, {{0, raw_header({.table_offset = covered, .file_count = 1})}, {kHeaderSize + covered, block}});
    // The header, the table bytes, the one entry and the sparseness must all survive each refused
    // update.
    const auto unchanged = [&] {
        EXPECT_EQ(read_range(path, 0, kHeaderSize), raw_header({.table_offset = covered, .file_count = 1}));
        EXPECT_EQ(read_range(path, kHeaderSize + covered, block.size()), block);
        EXPECT_EQ(opened(path).entries().size(), 1u);
        expect_small_on_disk(path);
    };

    // Data that would end past 4 GiB is refused before it is written.
    {
        auto builder = updater(path);
        ASSERT_TRUE(builder) << builder.error().display();
        // 512 bytes are more than the 256 left below 4 GiB, so the import fails with
        // VersionLimitError.
        auto stored = builder->import_raw("added", bytes(std::string(512, 'x')), 512, 512);
        ASSERT_FALSE(stored);
        EXPECT_TRUE(stored.error().is<VersionLimitError>()) << stored.error().display();
    }
    unchanged();

    // Data that fits, but then no room for the new table: its header is never written.
    auto builder = updater(path);
    ASSERT_TRUE(builder) << builder.error().display();
    // 200 bytes fit below 4 GiB, but the table written after them does not, so finish fails
    // instead.
    ASSERT_TRUE(builder->import_raw("added", bytes(std::string(200, 'x')), 200, 200));
    auto finished = builder->finish();
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is<VersionLimitError>()) << finished.error().display();
    unchanged();
}

}  // namespace
}  // namespace archive::grf
