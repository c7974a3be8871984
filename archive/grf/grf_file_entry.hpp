#pragma once

#include <cstdint>
#include <string>

namespace archive::grf {

// One entry of a GRF file table, as the reader returns it.
struct GrfFileEntry {
    std::string relative_path;  // the decoded name, backslash separators as stored
    std::uint64_t offset = 0;   // absolute position of the stored bytes
    std::uint32_t size_compressed = 0;
    std::uint32_t size_compressed_aligned = 0;  // the length of the stored bytes
    std::uint32_t size = 0;                     // the uncompressed length
    std::uint8_t flags = 0;

    friend bool operator==(const GrfFileEntry&, const GrfFileEntry&) = default;
};

}  // namespace archive::grf
