#include "archive/grf/grf_entry_map.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "archive/entry_name.hpp"
#include "archive/grf/name_hash.hpp"
#include "archive/windows1252.hpp"

namespace archive::grf {

namespace {

constexpr std::uint64_t kNumberMask = 0xFFFFFFFF;
// Enough records in flight to hide a memory fetch behind the hashing of the others.
constexpr std::size_t kPrefetchBatch = 16;

std::uint64_t tag_of(std::uint64_t hash) { return hash << 32; }

// A record with an empty name: its zero byte and its fields.
std::size_t smallest_record(RecordLayout layout) { return 1 + record_fields_size(layout); }

}  // namespace

ArchiveResult<GrfEntryMap> GrfEntryMap::parse(std::vector<std::uint8_t> table, std::uint32_t file_count,
                                              RecordLayout layout) {
    // Record positions are kept in 32 bits.
    if (table.size() > std::numeric_limits<std::uint32_t>::max()) {
        return archive_failure(ParsingError{"File table is too large"});
    }
    GrfEntryMap map;
    map.table_ = std::move(table);
    map.layout_ = layout;
    const std::size_t smallest = smallest_record(layout);
    const std::size_t most = std::min<std::size_t>(file_count, map.table_.size() / smallest);
    map.positions_.reserve(most);
    // At most half the slots are ever taken, which keeps the runs of taken slots short.
    map.slot_bits_ = static_cast<unsigned>(std::bit_width(std::max<std::size_t>(most, 4) * 2 - 1));
    map.slots_.assign(std::size_t{1} << map.slot_bits_, 0);
    // The slots of a large table lie far apart in memory: the records are hashed a batch ahead and their
    // home slots fetched while the batch before is inserted, in the table's order.
    std::array<PendingRecord, kPrefetchBatch> batch{};
    std::size_t pending = 0;
    std::size_t position = 0;
    for (std::uint32_t i = 0; i < file_count; ++i) {
        const auto length = record_length_at(map.table_, position, layout);
        if (!length) return archive_failure(ParsingError{"Failed to parse file table"});
        const std::size_t name_length = *length - smallest;
        const std::string_view name(reinterpret_cast<const char*>(map.table_.data() + position), name_length);
        const PendingRecord record{static_cast<std::uint32_t>(position),
                                   static_cast<std::uint32_t>(name_length), folded_name_hash(name)};
        __builtin_prefetch(&map.slots_[map.home_slot(record.hash)]);
        batch[pending++] = record;
        if (pending == batch.size()) {
            for (const auto& ready : batch) map.insert(ready);
            pending = 0;
        }
        position += *length;
    }
    for (std::size_t i = 0; i < pending; ++i) map.insert(batch[i]);
    return map;
}

std::optional<GrfFileEntry> GrfEntryMap::find(std::string_view name) const {
    const auto encoded = encode_windows1252(name);
    if (!encoded) return std::nullopt;
    const auto number = number_of(*encoded);
    if (!number) return std::nullopt;
    return record(*number).decoded();
}

std::optional<std::size_t> GrfEntryMap::number_of(std::string_view encoded_name) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint64_t hash = folded_name_hash(encoded_name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = home_slot(hash);; slot = (slot + 1) & mask) {
        const std::uint64_t value = slots_[slot];
        if (value == 0) return std::nullopt;
        const std::size_t number = (value & kNumberMask) - 1;
        if ((value & ~kNumberMask) == tag_of(hash) && stored_name_is(positions_[number], encoded_name)) {
            return number;
        }
    }
}

// Names that differ only in ASCII case hash alike, so they all lie in the run of taken slots that starts
// at their home slot.
std::vector<std::size_t> GrfEntryMap::numbers_of_same_entry(std::string_view encoded_name) const {
    std::vector<std::size_t> numbers;
    if (slots_.empty()) return numbers;
    const std::uint64_t hash = folded_name_hash(encoded_name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = home_slot(hash);; slot = (slot + 1) & mask) {
        const std::uint64_t value = slots_[slot];
        if (value == 0) return numbers;
        const std::size_t number = (value & kNumberMask) - 1;
        if ((value & ~kNumberMask) == tag_of(hash) &&
            stored_name_is_same_entry(positions_[number], encoded_name)) {
            numbers.push_back(number);
        }
    }
}

std::vector<std::uint8_t> GrfEntryMap::take_table(const std::vector<bool>& dropped) && {
    slots_ = {};
    std::size_t kept = 0;
    for (std::size_t number = 0; number < positions_.size(); ++number) {
        if (!dropped[number]) positions_[kept++] = positions_[number];
    }
    positions_.resize(kept);
    // A later record of a name took the number of the first one, so the order may need restoring.
    std::sort(positions_.begin(), positions_.end());
    std::size_t end = 0;
    const std::size_t smallest = smallest_record(layout_);
    for (const std::uint32_t position : positions_) {
        const std::size_t length = record_at(table_, position, layout_).encoded_name.size() + smallest;
        std::memmove(table_.data() + end, table_.data() + position, length);
        end += length;
    }
    table_.resize(end);
    positions_ = {};
    return std::move(table_);
}

void GrfEntryMap::insert(const PendingRecord& record) {
    const std::string_view name(reinterpret_cast<const char*>(table_.data() + record.position),
                                record.name_length);
    const std::uint64_t hash = record.hash;
    const std::uint32_t position = record.position;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = home_slot(hash);; slot = (slot + 1) & mask) {
        std::uint64_t& value = slots_[slot];
        if (value == 0) {
            positions_.push_back(position);
            value = tag_of(hash) | positions_.size();
            return;
        }
        const std::size_t number = (value & kNumberMask) - 1;
        if ((value & ~kNumberMask) == tag_of(hash) && stored_name_is(positions_[number], name)) {
            positions_[number] = position;
            return;
        }
    }
}

bool GrfEntryMap::stored_name_is(std::uint32_t position, std::string_view encoded_name) const {
    // The stored name ends at its zero byte, which the table holds: the search never passes it.
    const auto* stored = table_.data() + position;
    return std::memchr(stored, 0, encoded_name.size() + 1) == stored + encoded_name.size() &&
           std::memcmp(stored, encoded_name.data(), encoded_name.size()) == 0;
}

bool GrfEntryMap::stored_name_is_same_entry(std::uint32_t position, std::string_view encoded_name) const {
    const auto* stored = table_.data() + position;
    if (std::memchr(stored, 0, encoded_name.size() + 1) != stored + encoded_name.size()) return false;
    const std::string_view stored_name(reinterpret_cast<const char*>(stored), encoded_name.size());
    return !EntryNameLess{}(stored_name, encoded_name) && !EntryNameLess{}(encoded_name, stored_name);
}

std::size_t GrfEntryMap::home_slot(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash >> (64 - slot_bits_));
}

}  // namespace archive::grf
