/*
 * Counts downloaded bytes and, each time a new whole MiB is reached, reports a per-mille value and
 * a text through the Show callback.
 */
#include "src/webview2/download_progress.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "src/webview2/provisioning_messages.hpp"
#include "src/webview2/runtime_version.hpp"

namespace halvern::webview2 {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(kMiB); }

}  // namespace

DownloadProgress::DownloadProgress(std::optional<std::uint64_t> expected, Show show)
    : expected_(expected), show_(std::move(show)) {}

void DownloadProgress::add(std::uint64_t bytes) {
    downloaded_ += bytes;
    const std::uint64_t whole_mib = downloaded_ / kMiB;
    // shown_mib_ starts empty, so the first chunk always reports, at 0 MiB; with 256 KiB chunks
    // the next report comes at the fourth.
    if (whole_mib == shown_mib_) return;
    shown_mib_ = whole_mib;
    if (!expected_) {
        show_(0, fmt::format(provisioning_messages::kDownloading, RUNTIME_VERSION, megabytes(downloaded_)));
        return;
    }
    // 3 MiB of 12 MiB gives 250; more than the total is held at 1000.
    const auto per_mille =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(1000, downloaded_ * 1000 / *expected_));
    show_(per_mille, fmt::format(provisioning_messages::kDownloadingOfTotal, RUNTIME_VERSION,
                                 megabytes(downloaded_), megabytes(*expected_)));
}

}  // namespace halvern::webview2
