#pragma once

// How much room a disk has left, asked of the system before large writes.

#include <cstdint>
#include <filesystem>

#include "src/common/error.hpp"

namespace halvern::platform {

// The bytes that this user may still write on the disk that holds `folder`, an existing folder (quotas
// and blocks reserved for the system already taken off). Errors carry the system's own text.
common::Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder);

}  // namespace halvern::platform
