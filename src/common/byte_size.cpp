/*
 * Picks a binary unit for a byte count and formats the count in that unit for display.
 */
#include "src/common/byte_size.hpp"

#include <fmt/format.h>

#include <iterator>

namespace halvern::common {

ByteUnit binary_unit_for(std::uint64_t bytes) {
    constexpr ByteUnit kUnits[] = {{1, "B"},
                                   {std::uint64_t{1} << 10, "KiB"},
                                   {std::uint64_t{1} << 20, "MiB"},
                                   {std::uint64_t{1} << 30, "GiB"},
                                   {std::uint64_t{1} << 40, "TiB"}};
    std::size_t unit = 0;
    while (unit + 1 < std::size(kUnits) && bytes >= kUnits[unit + 1].size) ++unit;
    return kUnits[unit];
}

std::string human_size(std::uint64_t bytes) {
    const ByteUnit unit = binary_unit_for(bytes);
    // Below 1 KiB the count is printed whole, with no decimal.
    if (unit.size == 1) return fmt::format("{} {}", bytes, unit.name);
    return fmt::format("{:.1f} {}", static_cast<double>(bytes) / static_cast<double>(unit.size), unit.name);
}

}  // namespace halvern::common
