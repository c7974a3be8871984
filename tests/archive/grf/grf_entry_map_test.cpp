/*
 * Exercises GrfEntryMap, the index from names to entries, in two ways: parsed from a raw file
 * table, and built up with append and remove as a builder would. The tests check that lookups by
 * decoded UTF-8 name are exact. They also check that a later record of a name replaces the earlier
 * one, and that iteration lists each live entry once. Further checks confirm that take_table gives
 * back the live records in number order. A last test pins down folded_name_hash, which gives the
 * same hash to names that differ only in ASCII letter case.
 */
#include "archive/grf/grf_entry_map.hpp"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "archive/grf/name_hash.hpp"
#include "archive/windows1252.hpp"
#include "tests/support/raw_grf.hpp"

namespace archive::grf {
namespace {

using namespace archive::grf::testing;

// Parses the table bytes with the given record count and reports a parse failure in the calling
// test.
GrfEntryMap parsed(const std::string& table, std::uint32_t file_count) {
    auto map = GrfEntryMap::parse(std::vector<std::uint8_t>(table.begin(), table.end()), file_count);
    EXPECT_TRUE(map) << map.error().display();
    return std::move(*map);
}

// Stored bytes of many names, a few hundred folders, some of them named in a Korean code page.
std::string stored_name(int index) {
    // Because 3 divides 300, each folder number always gets the same prefix. That gives exactly
    // 300 folders: 100 with the code-page bytes and 200 named effect.
    const std::string folder = index % 3 == 0 ? "\xC0\xAF\xC0\xFA" : "effect";
    return "data\\texture\\" + folder + std::to_string(index % 300) + "\\tile_" + std::to_string(index) +
           ".bmp";
}

TEST(GrfEntryMap, FindsEachOfManyNamesAndLaterRecordsReplaceEarlierOnes) {
    constexpr int kNames = 5000;
    std::vector<RawRecord> records;
    for (int i = 0; i < kNames; ++i) records.push_back({.name = stored_name(i), .size = 1});
    // Every 97th name (0, 97, ..., 4947, which is 52 names) appears a second time with size 2, so
    // the map must still hold 5000 entries and return the later size.
    for (int i = 0; i < kNames; i += 97) records.push_back({.name = stored_name(i), .size = 2});
    const auto map = parsed(raw_table(records), static_cast<std::uint32_t>(records.size()));

    ASSERT_EQ(map.size(), std::size_t{kNames});
    for (int i = 0; i < kNames; ++i) {
        // Lookups use the decoded name, as the map stores it, not the stored bytes.
        const auto name = decode_windows1252(stored_name(i));
        const auto entry = map.find(name);
        ASSERT_TRUE(entry) << i;
        EXPECT_EQ(entry->relative_path, name);
        EXPECT_EQ(entry->size, i % 97 == 0 ? 2u : 1u) << i;
    }
    // Index 5000 was never added.
    EXPECT_FALSE(map.find(decode_windows1252(stored_name(kNames))));
    std::set<std::string> listed;
    for (const GrfFileEntry& entry : map) listed.insert(entry.relative_path);
    EXPECT_EQ(listed.size(), std::size_t{kNames});
}

TEST(GrfEntryMap, MatchesOnlyTheExactName) {
    const auto map = parsed(raw_table({{.name = "Data\\x"}, {.name = "\xE9"}}), 2);
    EXPECT_TRUE(map.find("Data\\x"));
    EXPECT_TRUE(map.find("\u00E9"));
    // Each of these differs from a stored name by case, by a trailing NUL, by a missing tail, by
    // an accented capital, by another character, or by being empty.
    for (const std::string_view other :
         {std::string_view("data\\x"), std::string_view("Data\\x\0", 7), std::string_view("Data\\"),
          std::string_view("\u00C9"), std::string_view("\u4E2D"), std::string_view("")}) {
        EXPECT_FALSE(map.find(other)) << other;
    }
    // A default-constructed map is empty and finds nothing.
    EXPECT_FALSE(GrfEntryMap().find("Data\\x"));
}

// A builder's table: records appended one by one past what the index was made for, some taken out again.
TEST(GrfEntryMap, AppendedRecordsAreFoundUntilRemoved) {
    constexpr int kNames = 3000;
    GrfEntryMap map;
    std::vector<RawRecord> held;
    for (int i = 0; i < kNames; ++i) {
        // append hands out the numbers 0, 1, 2, ... in order; offset 46 + i places each record's
        // data i bytes past the 46-byte header.
        const auto number =
            map.append({.encoded_name = stored_name(i), .offset = 46u + i, .size = 1, .flags = 1});
        ASSERT_TRUE(number);
        EXPECT_EQ(*number, std::size_t(i));
    }
    // Removes indexes 0, 7, ..., 2996, which is (3000 + 6) / 7 = 429 names, leaving 2571.
    for (int i = 0; i < kNames; i += 7) map.remove(*map.number_of(stored_name(i)));
    const auto replaced = map.append({.encoded_name = stored_name(1), .offset = 46, .size = 2, .flags = 1});
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, 1u) << "a held record of the name keeps its number";

    std::size_t listed = 0;
    for (const GrfFileEntry& entry : map) {
        EXPECT_TRUE(map.contains(entry.relative_path));
        ++listed;
    }
    EXPECT_EQ(map.size(), listed);
    EXPECT_EQ(listed, std::size_t{kNames - (kNames + 6) / 7});
    for (int i = 0; i < kNames; ++i) {
        const auto entry = map.find(decode_windows1252(stored_name(i)));
        EXPECT_EQ(entry.has_value(), i % 7 != 0) << i;
        const std::string upper = "DATA" + stored_name(i).substr(4);
        // numbers_of_same_entry takes stored bytes and ignores ASCII case, so the upper-cased
        // "DATA" prefix still finds the one live record and a removed one finds none.
        EXPECT_EQ(map.numbers_of_same_entry(upper).size(), i % 7 != 0 ? 1u : 0u) << i;
    }
    EXPECT_EQ(map.find(decode_windows1252(stored_name(1)))->size, 2u);

    for (int i = 0; i < kNames; ++i) {
        if (i % 7 == 0) continue;
        // The expected table holds the live records in number order, with data offsets relative to
        // the header; the replacement of name 1 has size 2 at offset 0.
        held.push_back({.name = stored_name(i), .size = i == 1 ? 2u : 1u, .data_offset = i == 1 ? 0u : i});
    }
    std::rotate(held.begin(), held.begin() + 1, held.end());  // the replacement was appended last
    const auto table = std::move(map).take_table();
    EXPECT_EQ(std::string(table.begin(), table.end()), raw_table(held));
}

TEST(FoldedNameHash, NamesThatDifferOnlyInAsciiCaseShareIt) {
    struct Case {
        std::string a;
        std::string b;
        bool shared;
    };
    const Case cases[] = {
        {"Data\\Texture\\Tile.BMP", "data\\texture\\tile.bmp", true},
        {"data\\texture\\effect\\TAIL", "data\\texture\\effect\\tail", true},  // beyond whole words
        {"AZ", "az", true},
        {"@[", "`{", false},      // the neighbours of the capitals, 0x20 apart as well
        {"\xC1", "\xE1", false},  // Windows-1252 letters are not ASCII
        {"tile", "tile.bmp", false},
        {"", std::string(1, '\0'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folded_name_hash(c.a) == folded_name_hash(c.b), c.shared) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace archive::grf
