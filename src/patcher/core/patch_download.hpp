#pragma once

// Downloading the patch archives of an update into the launcher's download folder, up to 32 at a time,
// each written as its bytes arrive, synced, and optionally verified against its own integrity list. A
// patch whose transfer fails is tried again, then from the other patch servers in turn, and a partial
// file left by an earlier attempt or run is taken up where it stopped when its server still has the same
// file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/thor/integrity.hpp"
#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/crypto/sha256.hpp"
#include "src/events/ui_event_sink.hpp"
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

// How often a patch is tried on one server before the next one, and the pause before each new try on the
// same server, doubling from `first_pause`.
struct DownloadRetry {
    std::uint32_t attempts_per_server = 3;
    std::chrono::milliseconds first_pause{1000};
};

struct DownloadOptions {
    // Set when the patch list is signed: every entry must carry its file's SHA-256, which each file must
    // match, taken over its bytes as they are written and compared before the integrity check. An entry
    // that gives its size also stops its download at once when the response announces another length or
    // its body passes that size.
    bool signed_list = false;
    // Runs on each synced archive; leave empty when integrity checks are turned off.
    IntegrityVerifier verify_integrity;
    SteadyClock clock = system_steady_clock();
    // The name of the server whose patch_url is the download's base, for the causes of a failure.
    std::string server_name;
    // The servers from whose patch_url a patch is fetched, in turn, once the base server has failed it.
    std::vector<config::PatchServerInfo> other_servers;
    DownloadRetry retry;
};

inline constexpr std::size_t kMaxConcurrentDownloads = 32;

// One call's downloads, as a polled operation of the reactor. Transfers start on the first poll, in the
// order of the entries. The result lists the patches in completion order, or carries the first error.
// Destroying the object abandons the transfers still running: they stop at once, their files are closed,
// and what was written stays on disk, with the record that lets a later download take it up.
//
// A patch's attempt fails on a connection error, an error status (404 included), a transfer slower than
// the reactor's low-speed limit or a body cut short; it is then tried again on the same server after a
// pause, up to the retry's count, then on the next server. A file that came whole but does not match the
// signed list or its integrity list is dropped, and the patch goes to the next server (to the same one
// again when the file was taken up from an earlier part, which may be the bad part). The call fails
// only once every server has failed a patch, with "Failed to download file '<name>'" and one cause per
// attempt, "<server>: <error>", in the order tried (or the one attempt's own error when there was one).
// Failures on this side (creating, writing or syncing a file) end the call at once.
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

    struct Source {
        std::string name;
        common::Result<transport::Url> base;
    };
    enum class Retry { SameServer, NextServer };
    // Why an attempt failed, and where to try next; no retry for a failure on this side.
    using Failure = std::pair<common::Error, std::optional<Retry>>;

    common::Status start(std::size_t position);
    // Starts the transfer's next attempt, from the end of its partial file when the record beside it
    // allows.
    common::Status begin_attempt(Transfer& transfer);
    common::Status open_file(Transfer& transfer, const transport::Url& url);
    // Empties the file (and drops its record) for a whole body.
    common::Status open_file_anew(Transfer& transfer);
    // Records a failed attempt and schedules the next; fails once every server has failed the patch.
    common::Status attempt_failed(Transfer& transfer, const common::Error& error, Retry retry);
    common::Status begin_due_attempts();
    // Takes one chunk of a transfer's body; false stops the transfer with the reason kept in it.
    bool take_chunk(Transfer& transfer, std::string_view chunk);
    // Readies the file for the answer's body: appended to for the rest of it, else written anew.
    common::Status take_up_answer(Transfer& transfer);
    // Runs on the transfer's sync thread: the file made durable, and its digest taken when it is due.
    static common::Status sync_and_digest(Transfer& transfer);
    // The digest of a file taken up from an earlier part: that part's, continued over the rest.
    static common::Result<crypto::Sha256Digest> digest_of_taken_up_file(Transfer& transfer);
    // Checks the transfers whose HTTP exchange has ended and starts syncing their files.
    common::Status sync_received_transfers();
    // A file whose content is wrong: dropped, and the patch tried anew.
    Failure content_failure(Transfer& transfer, common::Error error);
    // Stops the transfer's body for the failure.
    static common::Status stop_for(Transfer& transfer, Failure failure);
    // The attempt's outcome once its exchange has ended: nothing when the body is whole.
    std::optional<Failure> check_response(Transfer& transfer);
    // Verifies the synced files and lists them as downloaded.
    common::Status complete_synced_transfers();
    // The patch once verified; nothing when the attempt failed and the next one is scheduled.
    common::Result<std::optional<DownloadedPatch>> complete(Transfer& transfer);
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
    // The base server, then the other servers in turn.
    std::vector<Source> sources_;

    bool started_ = false;
    std::size_t next_entry_ = 0;
    std::uint32_t files_done_ = 0;
    std::vector<std::unique_ptr<Transfer>> in_flight_;
    std::vector<Transfer*> received_;
    std::vector<DownloadedPatch> downloaded_;
};

// Runs a PatchDownload to its end.
common::Result<std::vector<DownloadedPatch>> download_patches(
    transport::Reactor& reactor, const transport::Url& patch_base_url, std::vector<PatchListEntry> entries,
    const std::filesystem::path& directory, events::UiEventSink& events, DownloadOptions options = {});

}  // namespace halvern::patcher
