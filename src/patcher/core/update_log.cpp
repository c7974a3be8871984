/*
 * Formats update events into log lines through common::log_to_file. Successes and plain progress
 * go at Info, a server not used at Warning, and failures at Error. Server addresses pass through
 * transport::address_for_log rather than being written raw. log_outcome also hands its status
 * back, so a job's result can be logged where it is returned.
 */
#include "src/patcher/core/update_log.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "src/common/byte_size.hpp"
#include "src/common/log_file.hpp"
#include "src/patcher/core/patch_server.hpp"
#include "src/patcher/transport/url.hpp"

namespace halvern::patcher {

namespace {

using common::log_to_file;
using common::LogLevel;

std::string size_text(std::uint64_t bytes) {
    // Gives the exact count followed by common::human_size's text, for example "2048 bytes, " and
    // the readable form.
    return fmt::format("{} bytes, {}", bytes, common::human_size(bytes));
}

double seconds(std::chrono::steady_clock::duration took) {
    // Converts to fractional seconds, which the callers print with two decimals; 1500 ms shows as
    // "1.50 s".
    return std::chrono::duration<double>(took).count();
}

}  // namespace

void log_server_attempt(const config::PatchServerInfo& server,
                        const common::Result<PatchServerSelection>& attempt) {
    if (attempt) {
        log_to_file(LogLevel::Info,
                    fmt::format("Patch server '{}' ({}) chosen: its list holds {} patches", server.name,
                                transport::address_for_log(server.plist_url), attempt->patch_list.size()));
    } else {
        log_to_file(LogLevel::Warning,
                    fmt::format("Patch server '{}' ({}) not used: {}", server.name,
                                transport::address_for_log(server.plist_url), attempt.error().full()));
    }
}

void log_patches_to_download(const std::vector<PatchListEntry>& entries) {
    if (entries.empty()) {
        log_to_file(LogLevel::Info, "No patch to download: the game is up to date");
        return;
    }
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(fmt::format("{} {}", entry.index, entry.file_name));
    log_to_file(LogLevel::Info,
                fmt::format("{} patches to download: {}", entries.size(), fmt::join(names, ", ")));
}

void log_patch_downloaded(const std::string& file_name, std::uint64_t bytes,
                          std::chrono::steady_clock::duration took) {
    log_to_file(LogLevel::Info,
                fmt::format("Downloaded '{}' ({}) in {:.2f} s", file_name, size_text(bytes), seconds(took)));
}

void log_patch_applied(const DownloadedPatch& patch, std::chrono::steady_clock::duration took) {
    std::error_code code;
    // The size is read from disk at logging time; if that fails, the line says "size unknown"
    // instead of failing.
    const auto bytes = std::filesystem::file_size(patch.path, code);
    log_to_file(LogLevel::Info,
                fmt::format("Applied '{}' (index {}, {}) in {:.2f} s", patch.name, patch.index,
                            code ? std::string("size unknown") : size_text(bytes), seconds(took)));
}

common::Status log_outcome(std::string_view what, common::Status outcome) {
    if (outcome) {
        log_to_file(LogLevel::Info, fmt::format("{}: done", what));
    } else if (outcome.error().kind() == common::Error::Kind::Canceled) {
        log_to_file(LogLevel::Info, fmt::format("{}: canceled", what));
    } else {
        log_failure(what, outcome.error());
    }
    // Whatever the outcome, it is returned unchanged, so a caller can write `return
    // log_outcome("Update", run());`.
    return outcome;
}

void log_failure(std::string_view what, const common::Error& error) {
    log_to_file(LogLevel::Error, fmt::format("{}: failed: {}", what, error.full()));
}

}  // namespace halvern::patcher
