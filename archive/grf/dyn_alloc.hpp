#pragma once

// Free-space bookkeeping for a GRF archive that is updated in place: which byte ranges are free, and
// where the used area ends. It never touches the file; the builder asks it for positions and writes there.

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "archive/archive_error.hpp"
#include "archive/grf/grf_header.hpp"

namespace archive::grf {

class DynAlloc {
public:
    // A range in use: archive-relative start and stored length.
    struct UsedRange {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };

    // A new archive: only the header is in use.
    DynAlloc() = default;

    // Seeds from the ranges an existing archive uses: their union is in use, overlaps included, and the
    // gaps between them are free. A range inside the header cannot exist and is "Archive is malformed";
    // a gap of 4 GiB or more is held as several free regions side by side.
    static ArchiveResult<DynAlloc> from_entries(std::vector<UsedRange> entries);

    // Best fit among the free regions (lowest start on ties), else the end of the used area.
    ArchiveResult<std::uint64_t> allocate(std::uint32_t length);
    // Grows or shrinks a handed-out range where it is when it can, else moves it.
    ArchiveResult<std::uint64_t> reallocate(std::uint64_t start, std::uint32_t old_length,
                                            std::uint32_t new_length);
    // Returns a handed-out range, merging it with free neighbours.
    ArchiveResult<void> release(std::uint64_t start, std::uint32_t length);

    std::uint64_t end() const { return end_; }
    const std::map<std::uint64_t, std::uint32_t>& free_by_offset() const { return free_by_offset_; }
    const std::set<std::pair<std::uint32_t, std::uint64_t>>& free_by_size() const { return free_by_size_; }

private:
    void add_free(std::uint64_t start, std::uint32_t length);
    void add_free_gap(std::uint64_t start, std::uint64_t end);
    void remove_free(std::map<std::uint64_t, std::uint32_t>::iterator region);

    std::uint64_t end_ = kHeaderSize;
    std::map<std::uint64_t, std::uint32_t> free_by_offset_;
    std::set<std::pair<std::uint32_t, std::uint64_t>> free_by_size_;
};

}  // namespace archive::grf
