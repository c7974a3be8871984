#pragma once

// Whether bytes an archive announces lie inside its file. A cut-off archive (an upload or a copy that
// broke off) announces bytes it does not hold; the readers refuse it rather than read less than it says.

#include <cstdint>
#include <string>

namespace archive {

inline bool lies_within(std::uint64_t offset, std::uint64_t length, std::uint64_t file_length) {
    return offset <= file_length && length <= file_length - offset;
}

// "<what> at offset N lies beyond the end of the file (M bytes)".
inline std::string beyond_end_of_file(const std::string& what, std::uint64_t offset,
                                      std::uint64_t file_length) {
    return what + " at offset " + std::to_string(offset) + " lies beyond the end of the file (" +
           std::to_string(file_length) + " bytes)";
}

}  // namespace archive
