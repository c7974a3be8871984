#pragma once

// Byte counts as people read them.

#include <cstdint>
#include <string>

namespace halvern::common {

// The unit a byte count is shown in: bytes below 1 KiB, else the largest binary unit up to TiB that the
// count reaches.
struct ByteUnit {
    std::uint64_t size;
    const char* name;
};
ByteUnit binary_unit_for(std::uint64_t bytes);

// Bytes below 1 KiB exactly ("512 B"), larger counts in binary units with one decimal ("1.5 KiB",
// "12.0 MiB", "3.2 GiB"): the units in which the systems' own file tools show sizes and free space.
std::string human_size(std::uint64_t bytes);

}  // namespace halvern::common
