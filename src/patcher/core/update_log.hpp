#pragma once

// What the log file tells of an update, for whoever supports the player: the server chosen and why the
// others were not, each patch downloaded and applied with its size and time, and how the update ended.
// Addresses are logged as their origin only, so that no login a URL may carry reaches the file.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/patcher/core/patch_download.hpp"
#include "src/patcher/core/patch_list.hpp"

namespace halvern::patcher {

struct PatchServerSelection;

// One attempt at a patch server: chosen, or why it is not.
void log_server_attempt(const config::PatchServerInfo& server,
                        const common::Result<PatchServerSelection>& attempt);
// The patches an update downloads, after those the cache says are applied.
void log_patches_to_download(const std::vector<PatchListEntry>& entries);
void log_patch_downloaded(const std::string& file_name, std::uint64_t bytes,
                          std::chrono::steady_clock::duration took);
void log_patch_applied(const DownloadedPatch& patch, std::chrono::steady_clock::duration took);
// How a job (`what`: "Update", or the manual patch) ended; gives `outcome` back.
common::Status log_outcome(std::string_view what, common::Status outcome);
void log_failure(std::string_view what, const common::Error& error);

}  // namespace halvern::patcher
