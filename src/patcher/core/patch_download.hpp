#pragma once

// Downloading the patch archives of an update into its temporary folder, up to 32 at a time, each written
// as its bytes arrive, synced, and optionally verified against its own integrity list.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/thor/integrity.hpp"
#include "src/common/error.hpp"
#include "src/events/ui_event_sink.hpp"
#include "src/patcher/core/digest_thread.hpp"
#include "src/patcher/core/download_tally.hpp"
#include "src/patcher/core/patch_list.hpp"
#include "src/patcher/core/progress_meter.hpp"
#include "src/patcher/transport/reactor.hpp"
#include "src/patcher/transport/url.hpp"

namespace halvern::patcher {

struct DownloadedPatch {
    std::string name;
    std::uint32_t index = 0;
    std::filesystem::path path;
    // Where its entry stood among the entries given to the download, which keep the list's order: patches
    // with equal indexes are applied in this order.
    std::size_t list_position = 0;
    friend bool operator==(const DownloadedPatch&, const DownloadedPatch&) = default;
};

// Checks one downloaded archive against its integrity list.
using IntegrityVerifier = std::function<archive::thor::IntegrityCheck(const std::filesystem::path& archive)>;

struct DownloadOptions {
    // Set when the patch list is signed: every entry must carry its file's SHA-256, which each file must
    // match, taken over its bytes as they are written and compared before the integrity check. An entry
    // that gives its size also stops its download at once when the response announces another length or
    // its body passes that size.
    bool signed_list = false;
    // Runs on each synced archive; leave empty when integrity checks are turned off.
    IntegrityVerifier verify_integrity;
    SteadyClock clock = system_steady_clock();
};

inline constexpr std::size_t kMaxConcurrentDownloads = 32;

// One call's downloads, as a polled operation of the reactor. Transfers start on the first poll, in the
// order of the entries. The result lists the patches in completion order, or carries the first error.
// Destroying the object abandons the transfers still running: they stop at once, their files are closed,
// and what was written stays on disk.
class PatchDownload {
public:
    PatchDownload(transport::Reactor& reactor, transport::Url patch_base_url,
                  std::vector<PatchListEntry> entries, std::filesystem::path directory,
                  events::UiEventSink& events, DownloadOptions options = {});
    ~PatchDownload();
    PatchDownload(const PatchDownload&) = delete;
    PatchDownload& operator=(const PatchDownload&) = delete;

    std::optional<common::Result<std::vector<DownloadedPatch>>> poll();

private:
    struct Transfer;

    common::Status start(std::size_t position);
    // Takes one chunk of a transfer's body; false stops the transfer with the reason kept in it.
    bool take_chunk(Transfer& transfer, std::string_view chunk);
    // Checks the transfers whose HTTP exchange has ended and starts syncing their files.
    common::Status sync_received_transfers();
    common::Status check_response(const Transfer& transfer) const;
    // Verifies the synced files and lists them as downloaded.
    common::Status complete_synced_transfers();
    common::Result<DownloadedPatch> complete(Transfer& transfer);
    // Counts the bytes a transfer of the entry at `position` received, and reports progress at most once
    // a second.
    void account_progress(std::size_t position, std::size_t bytes);

    transport::Reactor& reactor_;
    transport::Url patch_base_url_;
    std::vector<PatchListEntry> entries_;
    std::filesystem::path directory_;
    events::UiEventSink& events_;
    DownloadOptions options_;
    ProgressMeter progress_;
    DownloadTally tally_;

    bool started_ = false;
    std::size_t next_entry_ = 0;
    std::uint32_t files_done_ = 0;
    std::vector<std::unique_ptr<Transfer>> in_flight_;
    std::vector<Transfer*> received_;
    std::vector<DownloadedPatch> downloaded_;
    // For a signed list. Declared after the transfers, whose digests it updates, so that it stops first.
    std::unique_ptr<DigestThread> digests_;
};

// Runs a PatchDownload to its end.
common::Result<std::vector<DownloadedPatch>> download_patches(
    transport::Reactor& reactor, const transport::Url& patch_base_url, std::vector<PatchListEntry> entries,
    const std::filesystem::path& directory, events::UiEventSink& events, DownloadOptions options = {});

}  // namespace halvern::patcher
