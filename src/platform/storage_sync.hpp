#pragma once

#include <filesystem>
#include <system_error>

namespace halvern::platform {

// Makes what was written to a file, or the entries of a folder (after a rename), durable on stable
// storage where the file system needs to be asked for it. An empty code means success.
std::error_code sync_to_storage(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file of that name, and returns once the new name is durable.
std::error_code replace_durably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace halvern::platform
