#pragma once

// The entries of a GRF file table by name. The decompressed table itself holds them: each entry is its
// record where it lies, found through an open-addressing index of record numbers keyed by a hash of the
// name, so that reading a table allocates nothing per entry. Names are matched by their stored bytes,
// which is exact matching of the decoded names: the decoding maps every byte sequence to one text and back.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/archive_error.hpp"
#include "archive/grf/file_table.hpp"
#include "archive/grf/grf_file_entry.hpp"

namespace archive::grf {

class GrfEntryMap {
public:
    // Yields each entry with its name decoded, in no particular order.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = GrfFileEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = GrfFileEntry;

        Iterator() = default;
        GrfFileEntry operator*() const { return map_->record(number_).decoded(); }
        Iterator& operator++() {
            ++number_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++number_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.number_ == b.number_; }

    private:
        friend class GrfEntryMap;
        Iterator(const GrfEntryMap* map, std::size_t number) : map_(map), number_(number) {}

        const GrfEntryMap* map_ = nullptr;
        std::size_t number_ = 0;
    };

    GrfEntryMap() = default;

    // Takes the first `file_count` records of a decompressed table laid out as `layout`; a later record
    // replaces an earlier one of the same name. "Failed to parse file table" when a record runs past the end.
    static ArchiveResult<GrfEntryMap> parse(std::vector<std::uint8_t> table, std::uint32_t file_count,
                                            RecordLayout layout = RecordLayout::Offset32);

    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    // Exact lookup of a decoded name.
    std::optional<GrfFileEntry> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }

    // The records as stored, names not decoded, numbered from 0 to size() - 1 in no particular order.
    GrfTableRecord record(std::size_t number) const { return record_at(table_, positions_[number], layout_); }
    RecordLayout layout() const { return layout_; }
    // The number of the record stored under these name bytes.
    std::optional<std::size_t> number_of(std::string_view encoded_name) const;
    // The numbers of the records stored under these name bytes or under any that differ from them only
    // in the case of ASCII letters: the names of one entry for the game.
    std::vector<std::size_t> numbers_of_same_entry(std::string_view encoded_name) const;

    // Leaves the map empty and hands over its table, reduced in place to the records whose numbers are
    // not marked in `dropped` (one mark per record), in table order: an update writes its new table into
    // the memory of the old one instead of a second copy.
    std::vector<std::uint8_t> take_table(const std::vector<bool>& dropped) &&;

private:
    // Adds the record whose name starts at `position`, or puts it in place of one of the same name.
    // A record to insert, with its name's hash worked out ahead so that its slot can be fetched early.
    struct PendingRecord {
        std::uint32_t position;
        std::uint32_t name_length;
        std::uint64_t hash;
    };
    void insert(const PendingRecord& record);
    bool stored_name_is(std::uint32_t position, std::string_view encoded_name) const;
    bool stored_name_is_same_entry(std::uint32_t position, std::string_view encoded_name) const;
    std::size_t home_slot(std::uint64_t hash) const;

    std::vector<std::uint8_t> table_;
    RecordLayout layout_ = RecordLayout::Offset32;
    std::vector<std::uint32_t> positions_;  // where each record's name starts in the table
    // Per slot: the hash's low half, then the record number plus one; 0 marks an empty slot.
    std::vector<std::uint64_t> slots_;
    unsigned slot_bits_ = 0;
};

}  // namespace archive::grf
