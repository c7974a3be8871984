/*
 * Tests DynAlloc, which tracks the free space of a GRF file's data area. It keeps free regions in
 * two indexes, by start and by (length, start), together with the end of the used area, which
 * starts after the 46-byte header. with_free_regions seeds an allocator whose used ranges leave
 * exactly the wanted gaps. expect_state checks that both indexes match one map of regions and that
 * the end is right. The cases cover best-fit allocation, in-place reallocation, merging on
 * release, seeding from entries, and gaps of 4 GiB or more.
 */
#include "archive/grf/dyn_alloc.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace archive::grf {
namespace {

using Regions = std::map<std::uint64_t, std::uint32_t>;

// An allocator whose used area ends at `end` with the given free regions below it.
DynAlloc with_free_regions(const Regions& regions, std::uint64_t end) {
    // Turns wanted free regions into the used ranges around them: from the header's end to the
    // first region, between regions, and from the last one to end. For example, {1000: 50, 2000:
    // 40} with end 3000 gives used ranges 46 to 1000, 1050 to 2000 and 2040 to 3000. The map
    // iterates by start, so the regions come in order.
    std::vector<DynAlloc::UsedRange> used;
    std::uint64_t position = kHeaderSize;
    for (const auto& [start, length] : regions) {
        used.push_back({position, static_cast<std::uint32_t>(start - position)});
        position = start + length;
    }
    used.push_back({position, static_cast<std::uint32_t>(end - position)});
    auto allocator = DynAlloc::from_entries(used);
    EXPECT_TRUE(allocator);
    return *allocator;
}

void expect_state(const DynAlloc& allocator, const Regions& free, std::uint64_t end) {
    EXPECT_EQ(allocator.free_by_offset(), free);
    // The size index is built from the same regions, so both indexes must hold exactly the same
    // set.
    std::set<std::pair<std::uint32_t, std::uint64_t>> by_size;
    for (const auto& [start, length] : free) by_size.emplace(length, start);
    EXPECT_EQ(allocator.free_by_size(), by_size);
    EXPECT_EQ(allocator.end(), end);
}

TEST(DynAlloc, NewAllocatorAppendsAfterTheHeader) {
    // A default allocator has no free space, so each allocation is taken at the end, starting at
    // 46.
    DynAlloc allocator;
    EXPECT_EQ(allocator.allocate(100), 46u);
    EXPECT_EQ(allocator.allocate(10), 146u);
    expect_state(allocator, {}, 156);
}

TEST(DynAlloc, AllocatesTheBestFitWithTheLowestStartOnTies) {
    struct Case {
        Regions free;
        std::uint32_t length;
        std::uint64_t result;
        Regions free_after;
        std::uint64_t end_after;
    };
    // Best fit takes the smallest region that holds the length and splits it from the start. 30
    // takes 2000 (40) over 1000 (50), leaving 2030: 10. Nothing holds 60, so it goes at the end,
    // 3000. Equal sizes take the lower start.
    const Case cases[] = {
        {{{1000, 50}, {2000, 40}}, 30, 2000, {{1000, 50}, {2030, 10}}, 3000},
        {{{1000, 50}, {2000, 40}}, 50, 1000, {{2000, 40}}, 3000},
        {{{1000, 50}, {2000, 40}}, 60, 3000, {{1000, 50}, {2000, 40}}, 3060},
        {{{1000, 40}, {2000, 40}}, 40, 1000, {{2000, 40}}, 3000},
        {{{2000, 40}, {2500, 40}}, 10, 2000, {{2010, 30}, {2500, 40}}, 3000},
    };
    for (const auto& c : cases) {
        auto allocator = with_free_regions(c.free, 3000);
        EXPECT_EQ(allocator.allocate(c.length), c.result);
        expect_state(allocator, c.free_after, c.end_after);
    }
}

TEST(DynAlloc, ReallocatesInPlaceWhenItCan) {
    struct Case {
        const char* what;
        Regions free;
        std::uint64_t start;
        std::uint32_t old_length, new_length;
        std::uint64_t result;
        Regions free_after;
        std::uint64_t end_after;
    };
    // A range grows into a free region right after it when that holds the growth (500 to 650 eats
    // 600 to 650). Otherwise it moves to the best-fit region and its old space is freed. A last
    // range only moves end. An equal length still moves to a lower region that fits it.
    const Case cases[] = {
        {"last range shrinks", {}, 900, 100, 40, 900, {}, 940},
        {"last range grows", {}, 900, 100, 300, 900, {}, 1200},
        {"followed by a larger free region", {{600, 100}}, 500, 100, 150, 500, {{650, 50}}, 1000},
        {"followed by an exactly large enough one", {{600, 100}}, 500, 100, 200, 500, {}, 1000},
        {"shrinks in front of a free region", {{600, 100}}, 500, 100, 50, 500, {{550, 150}}, 1000},
        {"moves to a free region elsewhere", {{200, 300}}, 600, 100, 250, 200, {{450, 50}, {600, 100}}, 1000},
        {"same length, to a lower free region", {{200, 100}}, 500, 100, 100, 200, {{500, 100}}, 1000},
    };
    for (const auto& c : cases) {
        auto allocator = with_free_regions(c.free, 1000);
        EXPECT_EQ(allocator.reallocate(c.start, c.old_length, c.new_length), c.result) << c.what;
        expect_state(allocator, c.free_after, c.end_after);
    }
}

TEST(DynAlloc, ReleaseMergesWithFreeNeighbours) {
    struct Case {
        const char* what;
        Regions free;
        std::uint64_t start;
        std::uint32_t length;
        Regions free_after;
        std::uint64_t end_after;
    };
    // Released space merges with a free region right before or after it. Releasing the last range
    // lowers end instead and also absorbs a free region that then ends at end (900 released with
    // 800: 100 free gives end 800).
    const Case cases[] = {
        {"between two free regions", {{100, 50}, {200, 50}}, 150, 50, {{100, 150}}, 1000},
        {"with no free neighbour", {{100, 50}}, 300, 50, {{100, 50}, {300, 50}}, 1000},
        {"last range", {}, 900, 100, {}, 900},
        {"last range after a free region", {{800, 100}}, 900, 100, {}, 800},
        {"followed by a free region", {{300, 50}}, 250, 50, {{250, 100}}, 1000},
    };
    for (const auto& c : cases) {
        auto allocator = with_free_regions(c.free, 1000);
        EXPECT_TRUE(allocator.release(c.start, c.length)) << c.what;
        expect_state(allocator, c.free_after, c.end_after);
    }
}

TEST(DynAlloc, SeedsFromUsedRanges) {
    struct Case {
        const char* what;
        std::vector<DynAlloc::UsedRange> used;
        Regions free;
        std::uint64_t end;
    };
    // Ranges may come unsorted, overlap, nest or be empty, and count as used up to their furthest
    // end. For example, {60, 5} and {46, 10} give used 46 to 56 and 60 to 65, free 56: 4 and end
    // 65. Space from 46 up to a first range at 100 is not made free.
    const Case cases[] = {
        {"no entries", {}, {}, 46},
        {"a gap", {{60, 5}, {46, 10}}, {{56, 4}}, 65},
        {"touching", {{46, 10}, {56, 5}}, {}, 61},
        {"space before the first entry stays in use", {{100, 10}}, {}, 110},
        {"an empty entry sharing its start", {{46, 10}, {56, 5}, {56, 0}}, {}, 61},
        {"an empty entry in a gap", {{46, 10}, {58, 0}, {60, 5}}, {{56, 4}}, 65},
        {"overlapping ranges are one used range", {{46, 10}, {50, 5}, {70, 5}}, {{56, 14}}, 75},
        {"a table inside the last entry's aligned length", {{46, 16}, {57, 30}}, {}, 87},
        {"a range inside another", {{46, 100}, {60, 5}, {200, 5}}, {{146, 54}}, 205},
    };
    for (const auto& c : cases) {
        auto allocator = DynAlloc::from_entries(c.used);
        ASSERT_TRUE(allocator) << c.what;
        expect_state(*allocator, c.free, c.end);
    }
}

TEST(DynAlloc, RefusesRangesInsideTheHeader) {
    // A range starting inside the first 46 bytes, even an empty one at 45, makes seeding fail as a
    // malformed archive.
    for (const DynAlloc::UsedRange inside_header : {DynAlloc::UsedRange{0, 10}, DynAlloc::UsedRange{45, 0}}) {
        auto refused = DynAlloc::from_entries({{46, 10}, inside_header});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), "failed to parse archive: Archive is malformed");
    }
}

// Only version 0x300 archives have them: a gap of 4 GiB or more is free space in 32-bit pieces, which
// allocation uses like any other and release does not merge past 32 bits.
TEST(DynAlloc, HoldsGapsBeyond32BitsAsSeveralRegions) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // The gap from 56 to 56 + 2^32 is one byte longer than a 32-bit length holds, so it is kept as
    // a piece of 0xFFFFFFFF bytes and a one-byte piece after it.
    auto allocator = DynAlloc::from_entries({{46, 10}, {56 + kMax + 1, 5}});
    ASSERT_TRUE(allocator) << allocator.error().display();
    const Regions pieces = {{56, static_cast<std::uint32_t>(kMax)}, {56 + kMax, 1}};
    EXPECT_EQ(allocator->free_by_offset(), pieces);
    EXPECT_EQ(allocator->end(), 61 + kMax + 1);

    auto taken = allocator->allocate(16);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 56);  // the one-byte piece is too small
    // Releasing the 16 bytes gives back the same two pieces: merging stops short of a region
    // longer than 32 bits.
    ASSERT_TRUE(allocator->release(*taken, 16));
    EXPECT_EQ(allocator->free_by_offset(), pieces);
}

}  // namespace
}  // namespace archive::grf
