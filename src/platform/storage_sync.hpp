#pragma once

// Durability on stable storage, as each system's file systems need it asked for. An empty code means
// success.

#include <filesystem>
#include <system_error>

namespace halvern::platform {

// Makes what was written to the file durable.
std::error_code sync_file(const std::filesystem::path& file);

// Makes the entry of a file or folder durable in its folder, after it was created, renamed or removed.
std::error_code sync_entry(const std::filesystem::path& entry);

// Lets the system drop the file's cached pages, written to storage already, so that deleting the file later
// does not have to. Only a hint: Windows, which has no such call, does nothing.
void forget_cached_pages(const std::filesystem::path& file);

// Renames `from` to `to`, replacing a file of that name, and returns once the new name is durable.
std::error_code replace_durably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace halvern::platform
