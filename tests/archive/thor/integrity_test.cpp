/*
 * Tests the parsing of checksums and of integrity listings, then runs check_integrity on THOR
 * archives built byte by byte with the raw_thor helpers in a scratch folder.
 * IntegrityCheckTest::archive_with places a zlib stream for "a", a record whose stream is cut, a
 * removed record and an optional listing in one archive. Each case then compares the outcome. A
 * check that finds a mismatch reports Corrupt with no error. Only a failure to open the archive or
 * to read the listing sets the error.
 */
#include "archive/thor/integrity.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/raw_thor.hpp"
#include "tests/support/scratch_folder.hpp"

namespace archive::thor {
namespace {

using archive::testing::ScratchFolder;
using archive::testing::write_file;
using namespace archive::thor::testing;
using Outcome = IntegrityCheck::Outcome;

// The cases pin the accepted forms: hex digits in either case, any number of leading lowercase
// "0x" prefixes, and a "+" only after them. Uppercase "0X", a sign before the prefix, a leading
// blank, nothing after the prefix and values wider than 32 bits are all rejected.
TEST(IntegrityChecksum, ParsesHexadecimalAfterPrefixes) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"1F", 0x1F},         {"1f", 0x1F},           {"0x1F", 0x1F},          {"0x0x1F", 0x1F},
        {"+1f", 0x1F},        {"0x+1f", 0x1F},        {"0000001F", 0x1F},      {"ffffffff", 0xFFFFFFFFu},
        {"0x", std::nullopt}, {"0X1F", std::nullopt}, {"-1", std::nullopt},    {"", std::nullopt},
        {"+", std::nullopt},  {" 1F", std::nullopt},  {"+0x1F", std::nullopt}, {"100000000", std::nullopt},
        {"1G", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_integrity_checksum(c.text), c.value) << c.text;
}

// Each row pins one rule. Lines end at "\n" with a trailing "\r" dropped and are trimmed at both
// ends. The name runs up to the first "=", and a line without one is skipped. A name byte such as
// \xE9 becomes the character U+00E9.
TEST(IntegrityFile, ParsesLinesByTheRules) {
    using Map = std::map<std::string, std::uint32_t, std::less<>>;
    struct Case {
        const char* text;
        Map expected;
    };
    const Case cases[] = {
        {"", {}},
        {"a=1F", {{"a", 0x1F}}},
        {"a=0x0x1F\r\nb=+2\r\n", {{"a", 0x1F}, {"b", 2}}},
        {"  a=1F  \n", {{"a", 0x1F}}},
        {"a =1F", {{"a ", 0x1F}}},        // a blank before "=" belongs to the name
        {"a= 1F\na=\na=-1\na=0X1F", {}},  // unparsable checksums are skipped
        {"a=1\na=2", {{"a", 2}}},         // the last line of a name counts
        {"a=1F=junk", {{"a", 0x1F}}},     // further parts are ignored
        {"no equals sign\n=5", {{"", 5}}},
        {"data\\\xE9.txt=3", {{"data\\\u00E9.txt", 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_integrity_file(c.text), c.expected) << c.text;
}

// The default format gives eight zero-padded lowercase digits, as the writer lists them. "%X"
// gives uppercase digits without padding, which the parser must also accept after "0x".
std::string hex(std::uint32_t value, const char* format = "%08x") {
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

class IntegrityCheckTest : public ::testing::Test {
protected:
    static constexpr std::string_view kContent = "content of a";

    // An archive with the entry "a", a removed entry "gone", an entry "cut" whose stream is cut short,
    // and, unless `integrity` is empty, a "data.integrity" with that text.
    std::filesystem::path archive_with(std::optional<std::string> integrity) {
        // The data area holds a's stream at kRawDataStart, followed by the listing. "cut" points
        // at the same offset but claims only 2 compressed bytes, so its stream ends early.
        const std::string a = zlib(kContent);
        const std::string listing = integrity ? zlib(*integrity) : "";
        const auto a_length = static_cast<std::uint32_t>(a.size());
        std::string records = kept_record("a", kRawDataStart, a_length, kContent.size()) +
                              kept_record("cut", kRawDataStart, 2, kContent.size()) + removed_record("gone");
        // The listing record starts just past a's stream and announces the raw text length as its
        // uncompressed size.
        if (integrity) {
            records += kept_record(kIntegrityEntryName, kRawDataStart + a_length,
                                   static_cast<std::uint32_t>(listing.size()),
                                   static_cast<std::uint32_t>(integrity->size()));
        }
        const auto path = folder_ / "patch.thor";
        write_file(path, raw_multiple_files(a + listing, records));
        return path;
    }

    // This is the CRC-32 of the uncompressed content, which is the value a listing must hold for
    // "a" to pass.
    std::uint32_t crc_of_a() const {
        return crc32(std::span(reinterpret_cast<const std::uint8_t*>(kContent.data()), kContent.size()));
    }

    ScratchFolder folder_;
};

// The cases show the following. A missing or empty listing is Valid. Only the last line of a name
// counts. A listed name with no entry, or with a cut stream, is Corrupt. A removed entry is not
// checked. "a =" names the entry "a ", which does not exist.
TEST_F(IntegrityCheckTest, ChecksListedEntries) {
    const std::string good = hex(crc_of_a());
    const std::string bad = hex(crc_of_a() ^ 1);
    struct Case {
        std::optional<std::string> integrity;
        Outcome outcome;
    };
    const Case cases[] = {
        {std::nullopt, Outcome::Valid},
        {"", Outcome::Valid},
        {"a=" + good, Outcome::Valid},
        {"a=0x" + hex(crc_of_a(), "%X") + "\r\n", Outcome::Valid},
        {"a=" + bad, Outcome::Corrupt},
        {"a=" + bad + "\na=" + good, Outcome::Valid},
        {"a=" + good + "\na=" + bad, Outcome::Corrupt},
        {"a =" + good, Outcome::Corrupt},
        {"missing=0", Outcome::Corrupt},
        {"cut=" + good, Outcome::Corrupt},
        {"gone=0", Outcome::Valid},
        {"a= " + good, Outcome::Valid},  // unparsable, so not checked
    };
    for (const auto& c : cases) {
        const auto check = check_integrity(archive_with(c.integrity));
        EXPECT_EQ(check.outcome, c.outcome) << c.integrity.value_or("(none)");
        EXPECT_FALSE(check.error);
    }
}

// A file that cannot be opened, a listing that is not a valid zlib stream, and a listing
// announcing an oversized content each give a distinct outcome and error kind.
TEST_F(IntegrityCheckTest, ReportsWhyItCouldNotCheck) {
    const auto missing = check_integrity(folder_ / "absent.thor");
    EXPECT_EQ(missing.outcome, Outcome::OpenFailed);
    EXPECT_TRUE(missing.error->is<IoError>());

    const std::string broken_listing = "\x78\x9C not zlib";
    const auto path = folder_ / "broken.thor";
    write_file(path, raw_multiple_files(broken_listing,
                                        kept_record(kIntegrityEntryName, kRawDataStart,
                                                    static_cast<std::uint32_t>(broken_listing.size()), 4)));
    const auto broken = check_integrity(path);
    EXPECT_EQ(broken.outcome, Outcome::InvalidIntegrityFile);
    EXPECT_TRUE(broken.error->is<IoError>());

    // The listing claims 0x7FFFFFFF uncompressed bytes. This fails as a ParsingError, not as the
    // IoError of a broken stream.
    write_file(path, raw_multiple_files("", kept_record(kIntegrityEntryName, kRawDataStart, 10, 0x7FFFFFFF)));
    const auto huge = check_integrity(path);
    EXPECT_EQ(huge.outcome, Outcome::InvalidIntegrityFile);
    EXPECT_TRUE(huge.error->is<ParsingError>());
}

}  // namespace
}  // namespace archive::thor
