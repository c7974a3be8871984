#include "archive/grf/dyn_alloc.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace archive::grf {

namespace {

constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ArchiveResult<DynAlloc> DynAlloc::from_entries(std::vector<UsedRange> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const UsedRange& a, const UsedRange& b) { return a.offset < b.offset; });
    DynAlloc allocator;
    // The end of the union of the ranges seen so far; space before the first range stays in use.
    std::optional<std::uint64_t> covered_end;
    for (const UsedRange& range : entries) {
        if (range.offset < kHeaderSize) return archive_failure(ParsingError{"Archive is malformed"});
        // Ranges may overlap (tools that do not pad write the table inside the last entry's aligned
        // length): their union is what is in use. An empty range uses nothing.
        if (range.length == 0) continue;
        const std::uint64_t range_end = range.offset + range.length;
        if (covered_end && range.offset > *covered_end) allocator.add_free_gap(*covered_end, range.offset);
        covered_end = std::max(covered_end.value_or(range_end), range_end);
    }
    allocator.end_ = covered_end.value_or(kHeaderSize);
    return allocator;
}

ArchiveResult<std::uint64_t> DynAlloc::allocate(std::uint32_t length) {
    const auto best_fit = free_by_size_.lower_bound({length, 0});
    if (best_fit == free_by_size_.end()) {
        const std::uint64_t start = end_;
        end_ += length;
        return start;
    }
    const auto [region_length, start] = *best_fit;
    const auto region = free_by_offset_.find(start);
    if (region == free_by_offset_.end()) return archive_failure(DynAllocError{start, region_length});
    remove_free(region);
    if (region_length > length) add_free(start + length, region_length - length);
    return start;
}

ArchiveResult<std::uint64_t> DynAlloc::reallocate(std::uint64_t start, std::uint32_t old_length,
                                                  std::uint32_t new_length) {
    const std::uint64_t old_end = start + old_length;
    if (old_end == end_) {
        end_ = start + new_length;
        return start;
    }
    const auto following = free_by_offset_.find(old_end);
    if (following != free_by_offset_.end()) {
        const std::uint64_t available = std::uint64_t{old_length} + following->second;
        if (available >= new_length) {
            remove_free(following);
            const std::uint64_t remainder = available - new_length;
            if (remainder > 0) add_free(start + new_length, static_cast<std::uint32_t>(remainder));
            return start;
        }
    }
    TRY(release(start, old_length));
    return allocate(new_length);
}

ArchiveResult<void> DynAlloc::release(std::uint64_t start, std::uint32_t length) {
    const std::uint64_t range_end = start + length;
    std::uint64_t merged_start = start;
    std::uint64_t merged_length = length;
    // A merged region must still fit a 32-bit length; neighbours that would not are left separate.
    const auto merge = [&](auto region) { return merged_length + region->second <= kMaxLength; };
    if (auto after = free_by_offset_.lower_bound(start); after != free_by_offset_.begin()) {
        const auto before = std::prev(after);
        if (before->first + before->second == start && merge(before)) {
            merged_start = before->first;
            merged_length += before->second;
            remove_free(before);
        }
    }
    if (range_end == end_) {
        end_ = merged_start;
        return {};
    }
    if (const auto after = free_by_offset_.find(range_end); after != free_by_offset_.end() && merge(after)) {
        merged_length += after->second;
        remove_free(after);
    }
    add_free(merged_start, static_cast<std::uint32_t>(merged_length));
    return {};
}

// A region's length is 32-bit; a longer gap, which only a version 0x300 archive can have, becomes
// several regions side by side.
void DynAlloc::add_free_gap(std::uint64_t start, std::uint64_t end) {
    while (start < end) {
        const auto length = static_cast<std::uint32_t>(std::min(end - start, kMaxLength));
        add_free(start, length);
        start += length;
    }
}

void DynAlloc::add_free(std::uint64_t start, std::uint32_t length) {
    free_by_offset_.emplace(start, length);
    free_by_size_.emplace(length, start);
}

void DynAlloc::remove_free(std::map<std::uint64_t, std::uint32_t>::iterator region) {
    free_by_size_.erase({region->second, region->first});
    free_by_offset_.erase(region);
}

}  // namespace archive::grf
