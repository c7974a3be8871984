#include "archive/grf/name_hash.hpp"

#include <cstring>

namespace archive::grf {

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101;

// Turns the ASCII capitals among eight bytes into small letters; every other byte stays as it is.
std::uint64_t fold_ascii_capitals(std::uint64_t word) {
    const std::uint64_t low_seven = word & (0x7F * kEachByte);
    const std::uint64_t from_a = low_seven + (0x80 - 'A') * kEachByte;        // high bit: at least 'A'
    const std::uint64_t beyond_z = low_seven + (0x80 - 'Z' - 1) * kEachByte;  // high bit: beyond 'Z'
    const std::uint64_t capitals = from_a & ~beyond_z & ~word & (0x80 * kEachByte);
    return word | (capitals >> 2);  // 0x80 >> 2 is the 0x20 that tells a small letter from a capital
}

// Spreads every input bit over the whole word (the finaliser of MurmurHash3). 64-bit arithmetic only, so
// 32-bit targets run it too.
std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCD;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53;
    return value ^ (value >> 33);
}

constexpr std::uint64_t kWordMultiplier = 0x9E3779B97F4A7C15;

}  // namespace

std::uint64_t folded_name_hash(std::string_view encoded_name) {
    std::uint64_t hash = encoded_name.size();
    std::size_t position = 0;
    for (; position + 8 <= encoded_name.size(); position += 8) {
        std::uint64_t word;
        std::memcpy(&word, encoded_name.data() + position, 8);
        hash = (hash ^ fold_ascii_capitals(word)) * kWordMultiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    if (position < encoded_name.size()) {
        std::memcpy(&tail, encoded_name.data() + position, encoded_name.size() - position);
    }
    return mix(hash ^ fold_ascii_capitals(tail));
}

}  // namespace archive::grf
