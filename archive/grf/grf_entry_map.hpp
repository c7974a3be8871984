#pragma once

// The entries of a GRF file table by name. The decompressed table itself holds them: each entry is its
// record where it lies, found through an open-addressing index of record numbers keyed by a hash of the
// name, so that reading a table allocates nothing per entry. Names are matched by their stored bytes,
// which is exact matching of the decoded names: the decoding maps every byte sequence to one text and back.
// A builder keeps its entries the same way: records appended to the table, records removed from it.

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
            number_ = map_->next_held(number_ + 1);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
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
    // An empty map whose appended records are laid out as `layout`.
    explicit GrfEntryMap(RecordLayout layout) : layout_(layout) {}

    // Takes the first `file_count` records of a decompressed table laid out as `layout`; a later record
    // replaces an earlier one of the same name. "Failed to parse file table" when a record runs past the end.
    static ArchiveResult<GrfEntryMap> parse(std::vector<std::uint8_t> table, std::uint32_t file_count,
                                            RecordLayout layout = RecordLayout::Offset32);

    std::size_t size() const { return held_count_; }
    bool empty() const { return held_count_ == 0; }
    Iterator begin() const { return {this, next_held(0)}; }
    Iterator end() const { return {this, positions_.size()}; }

    // Exact lookup of a decoded name.
    std::optional<GrfFileEntry> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }

    // The records as stored, names not decoded, numbered from 0 up to number_end() in no particular order;
    // the numbers of removed records are not given out again.
    GrfTableRecord record(std::size_t number) const { return record_at(table_, positions_[number], layout_); }
    RecordLayout layout() const { return layout_; }
    std::size_t number_end() const { return positions_.size(); }
    bool holds(std::size_t number) const { return positions_[number] != kRemoved; }
    // Calls visit(number, record) for every record held, in number order.
    template <typename Visit>
    void for_each_record(Visit&& visit) const {
        for (std::size_t number = 0; number < positions_.size(); ++number) {
            if (holds(number)) visit(number, record(number));
        }
    }
    // The number of the record stored under these name bytes.
    std::optional<std::size_t> number_of(std::string_view encoded_name) const;
    // The numbers of the records stored under these name bytes or under any that differ from them only
    // in the case of ASCII letters: the names of one entry for the game.
    std::vector<std::size_t> numbers_of_same_entry(std::string_view encoded_name) const;

    // Makes room for `count` more records whose names take `name_bytes` in all, so that appending them
    // moves nothing already held. "the file table's length" when the table would pass 4 GiB.
    ArchiveResult<void> reserve(std::size_t count, std::size_t name_bytes);
    // Appends the record and returns its number. A held record of the same name is replaced, keeping its
    // number, as a later record in a table replaces an earlier one.
    ArchiveResult<std::size_t> append(const GrfTableRecord& record);
    // Takes the record out: lookups and iteration pass it over and take_table leaves it out.
    void remove(std::size_t number);
    // Points a held record at new stored bytes; see set_record_offset.
    void set_offset(std::size_t number, std::uint64_t offset) {
        set_record_offset(table_, positions_[number], layout_, offset);
    }

    // Leaves the map empty and hands over its table, reduced in place to the records it holds, in table
    // order: an update writes its new table into the memory of the old one instead of a second copy.
    std::vector<std::uint8_t> take_table() &&;

private:
    static constexpr std::uint32_t kRemoved = 0xFFFFFFFF;

    // Adds the record whose name starts at `position`, or puts it in place of one of the same name.
    // A record to insert, with its name's hash worked out ahead so that its slot can be fetched early.
    struct PendingRecord {
        std::uint32_t position;
        std::uint32_t name_length;
        std::uint64_t hash;
    };
    std::size_t insert(const PendingRecord& record);
    ArchiveResult<void> require_room(std::size_t table_bytes) const;
    // Sizes the index for `records` taken slots at most half full, rebuilding it when it grows.
    void size_index_for(std::size_t records);
    std::size_t next_held(std::size_t number) const;
    bool held_name_is(std::size_t number, std::string_view encoded_name) const;
    bool stored_name_is(std::uint32_t position, std::string_view encoded_name) const;
    bool stored_name_is_same_entry(std::uint32_t position, std::string_view encoded_name) const;
    std::size_t home_slot(std::uint64_t hash) const;

    std::vector<std::uint8_t> table_;
    RecordLayout layout_ = RecordLayout::Offset32;
    std::vector<std::uint32_t> positions_;  // where each record's name starts in the table, or kRemoved
    std::size_t held_count_ = 0;
    // Per slot: the hash's low half, then the record number plus one; 0 marks an empty slot. A removed
    // record keeps its slot until the index is rebuilt, so that the runs of taken slots stay whole.
    std::vector<std::uint64_t> slots_;
    std::size_t taken_slots_ = 0;
    unsigned slot_bits_ = 0;
};

}  // namespace archive::grf
