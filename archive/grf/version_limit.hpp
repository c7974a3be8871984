#pragma once

// How far an archive of each GRF version reaches. Version 0x200 (as every version before it) stores
// positions in 32 bits, so none of its data or its table may end past 4 GiB; version 0x300 stores them in
// 64 bits.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "archive/archive_error.hpp"

namespace archive::grf {

inline constexpr std::uint32_t kVersion200 = 0x200;
inline constexpr std::uint32_t kVersion300 = 0x300;

// The largest absolute end a version 0x200 archive may have: its file stays below 4 GiB.
inline constexpr std::uint64_t kVersion200MaxEnd = std::numeric_limits<std::uint32_t>::max();

// A VersionLimitError unless an archive of `version` may end at the absolute position `end`.
ArchiveResult<void> require_within_version_limit(std::uint32_t version, std::uint64_t end);

// "'{archive_name}' would grow past 4 GiB, the limit of GRF version 0x200".
std::string version_limit_message(std::string_view archive_name);

}  // namespace archive::grf
