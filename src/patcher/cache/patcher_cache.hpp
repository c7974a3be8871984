#pragma once

// The cache file that remembers the index of the last patch an update applied: the ASCII bytes
// {"last_patch_index":N}, in the game folder, named after the patcher with the extension "dat"
// (`config::LauncherPaths::cache_file`).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::patcher {

struct PatcherCache {
    std::uint32_t last_patch_index = 0;
    friend bool operator==(const PatcherCache&, const PatcherCache&) = default;
};

// Accepts one JSON value with only whitespace around it: an object with exactly one "last_patch_index"
// member holding an integer in 0..4294967295 (other members are skipped), or an array of just that integer.
common::Result<PatcherCache> parse_cache(std::string_view text);

// Errors: the I/O error of the open; "Failed to deserialize patcher cache" around read or parse errors.
common::Result<PatcherCache> read_cache(const std::filesystem::path& path);

// Replaces the file atomically with the exact layout: written to "<path>.tmp", synced, renamed over the
// file, and the folder synced, so the file holds the old record or the new one, never a part of one.
// Errors: the I/O error of the temporary file's create; "Failed to serialize patcher cache" around the
// errors of writing, syncing and renaming.
common::Status write_cache(const std::filesystem::path& path, std::uint32_t last_patch_index);

// Deletes the cache file, read-only or not. Every failure is ignored.
void reset_cache(const std::filesystem::path& path);

// The highest sequence number of a signed patch list that an update accepted lives in a file of its own
// beside the cache, "<patcher name>.sequence", so that resetting the cache cannot make an older signed list
// acceptable again, and the cache file keeps the layout every launcher reads. Its bytes are the ASCII text
// {"list_sequence":N}, N in decimal.
std::filesystem::path list_sequence_file(const std::filesystem::path& cache_file);

// Nothing when the file does not exist. Errors: the I/O error of the read; "Failed to deserialize the
// patch list sequence" around a content other than the layout (with whitespace around it).
common::Result<std::optional<std::uint64_t>> read_list_sequence(const std::filesystem::path& path);

// Replaces the file atomically, as write_cache does. Errors as for write_cache, with "Failed to serialize
// the patch list sequence".
common::Status write_list_sequence(const std::filesystem::path& path, std::uint64_t sequence);

}  // namespace halvern::patcher
