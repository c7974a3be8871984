#pragma once

#include <filesystem>
#include <system_error>

namespace halvern::platform {

// Makes what was written to a file, or the entries of a folder (after a rename), durable on stable
// storage. An empty code means success.
std::error_code sync_to_storage(const std::filesystem::path& path);

}  // namespace halvern::platform
