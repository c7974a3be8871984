#include "src/patcher/core/patch_download.hpp"

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "src/common/archive_error.hpp"
#include "src/common/ignore.hpp"
#include "src/common/utf8_path.hpp"
#include "src/patcher/core/update_log.hpp"
#include "src/patcher/transport/http_transfer.hpp"
#include "src/platform/file.hpp"

namespace halvern::patcher {

struct PatchDownload::Transfer {
    PatchListEntry entry;
    std::size_t list_position = 0;
    std::filesystem::path path;
    platform::WritableFile file;
    // Only for a signed list; taken on the digest thread.
    std::optional<crypto::Sha256> digest;
    // The size the signed list gives, which the body must have.
    std::optional<std::uint64_t> size;
    std::uint64_t received = 0;
    // Why the body handler stopped the transfer.
    std::optional<common::Error> stop_error;
    std::unique_ptr<transport::HttpTransfer> http;
    // Once the body is in, the file is synced to storage on a thread of its own, so the other transfers
    // keep flowing. Declared last: an abandoned transfer waits for a running sync, then stops its
    // request, then closes its file.
    std::future<common::Status> synced;
    std::jthread syncer;
    // When it started, for the log; the progress clock is the options' own.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

namespace {

// Every file must land inside the download folder, in a file of its own.
common::Status check_file_names(const std::vector<PatchListEntry>& entries) {
    std::set<std::filesystem::path> seen;
    for (const PatchListEntry& entry : entries) {
        const std::filesystem::path name(entry.file_name);
        const bool climbs_out =
            std::any_of(name.begin(), name.end(), [](const auto& part) { return part == ".."; });
        if (name.has_root_path() || climbs_out) {
            return common::fail(
                fmt::format("Patch file name '{}' points outside the download folder", entry.file_name));
        }
        if (!seen.insert(name.lexically_normal()).second) {
            return common::fail(
                fmt::format("Patch file name '{}' is listed more than once", entry.file_name));
        }
    }
    return {};
}

// A signed list vouches only for the files whose digest it gives.
common::Status check_digests_listed(const std::vector<PatchListEntry>& entries) {
    for (const PatchListEntry& entry : entries) {
        if (!entry.sha256) {
            return common::fail(
                fmt::format("Patch file '{}' has no digest in the signed patch list", entry.file_name));
        }
    }
    return {};
}

common::Error signed_list_mismatch(const std::string& file_name) {
    return common::Error(fmt::format("Patch file '{}' does not match the signed patch list", file_name));
}

common::Error download_failure(const std::string& file_name, common::Error cause) {
    return std::move(cause).context(fmt::format("Failed to download file '{}'", file_name));
}

common::Status verify(const IntegrityVerifier& verifier, const PatchListEntry& entry,
                      const std::filesystem::path& path) {
    using Outcome = archive::thor::IntegrityCheck::Outcome;
    const archive::thor::IntegrityCheck check = verifier(path);
    switch (check.outcome) {
        case Outcome::Valid:
            return {};
        case Outcome::Corrupt:
            return common::fail(fmt::format("Archive '{}' is corrupt", entry.file_name));
        case Outcome::OpenFailed:
            return common::fail(common::archive_error(
                *check.error, fmt::format("Failed to check archive's integrity: '{}'", entry.file_name)));
        case Outcome::InvalidIntegrityFile:
            return common::fail(fmt::format("Archive's integrity file is invalid: {}",
                                            common::archive_error(*check.error).full()));
    }
    return common::fail(fmt::format("Archive '{}' is corrupt", entry.file_name));
}

}  // namespace

PatchDownload::PatchDownload(transport::Reactor& reactor, transport::Url patch_base_url,
                             std::vector<PatchListEntry> entries, std::filesystem::path directory,
                             events::UiEventSink& events, DownloadOptions options)
    : reactor_(reactor),
      patch_base_url_(std::move(patch_base_url)),
      entries_(std::move(entries)),
      directory_(std::move(directory)),
      events_(events),
      options_(std::move(options)),
      progress_(options_.clock()) {}

PatchDownload::~PatchDownload() = default;

std::optional<common::Result<std::vector<DownloadedPatch>>> PatchDownload::poll() {
    if (!started_) {
        started_ = true;
        TRY(check_file_names(entries_));
        if (options_.signed_list) {
            TRY(check_digests_listed(entries_));
            digests_ = std::make_unique<DigestThread>();
        }
    }
    TRY(sync_received_transfers());
    TRY(complete_synced_transfers());
    while (in_flight_.size() < kMaxConcurrentDownloads && next_entry_ < entries_.size()) {
        TRY(start(next_entry_++));
    }
    if (in_flight_.empty() && next_entry_ == entries_.size()) return std::move(downloaded_);
    return std::nullopt;
}

common::Status PatchDownload::start(std::size_t position) {
    const PatchListEntry& entry = entries_[position];
    auto url = TRY(common::with_context(patch_base_url_.resolve(entry.file_name),
                                        "Failed to generate URL for patch file"));
    std::filesystem::path path = directory_ / common::path_from_utf8(entry.file_name);
    // A name with folders ("dir/file.thor") gets them inside the download folder; names were checked.
    std::error_code folder_error;
    std::filesystem::create_directories(path.parent_path(), folder_error);
    common::ignore(folder_error, "creating the file in it fails with the system's own error");
    auto file =
        TRY(common::with_context(platform::WritableFile::create(path), "Failed to create temporary file"));

    std::optional<crypto::Sha256> digest;
    std::optional<std::uint64_t> size;
    if (options_.signed_list) {
        digest.emplace();
        size = entry.size;
    }
    auto& transfer = *in_flight_.emplace_back(new Transfer{
        entry, position, std::move(path), std::move(file), std::move(digest), size, 0, {}, {}, {}, {}});
    events_.post_status(events::patching_status::CurrentPatch{entry.file_name, false});
    transfer.http = std::make_unique<transport::HttpTransfer>(
        reactor_, url, transport::HttpTransfer::Request{.body_limit = size},
        [this, &transfer](std::string_view chunk) { return take_chunk(transfer, chunk); },
        [this, &transfer] { received_.push_back(&transfer); });
    return {};
}

bool PatchDownload::take_chunk(Transfer& transfer, std::string_view chunk) {
    // A length announced other than the signed size is refused before anything is written.
    if (transfer.received == 0 && transfer.size) {
        const auto announced = transfer.http->announced_length();
        if (announced && *announced != *transfer.size) {
            transfer.stop_error = signed_list_mismatch(transfer.entry.file_name);
            return false;
        }
    }
    if (auto written = transfer.file.write(chunk); !written) {
        transfer.stop_error = download_failure(transfer.entry.file_name, std::move(written.error()));
        return false;
    }
    transfer.received += chunk.size();
    if (transfer.digest) digests_->add(*transfer.digest, chunk);
    account_progress(chunk.size());
    return true;
}

common::Status PatchDownload::sync_received_transfers() {
    for (Transfer* received : std::exchange(received_, {})) {
        TRY(check_response(*received));
        std::promise<common::Status> sync;
        received->synced = sync.get_future();
        received->syncer =
            std::jthread([&file = received->file, sync = std::move(sync), wake = reactor_.waker()]() mutable {
                sync.set_value(file.sync());
                wake();
            });
    }
    return {};
}

common::Status PatchDownload::check_response(const Transfer& transfer) const {
    const std::string& file_name = transfer.entry.file_name;
    const transport::HttpTransfer& http = *transfer.http;
    if (transfer.stop_error) return common::fail(*transfer.stop_error);
    if (!http.response_received())
        return common::fail(download_failure(file_name, common::Error(http.error_message())));
    if (!http.status_is_success()) {
        return common::fail(fmt::format("Patch file '{}' not found on the remote server", file_name));
    }
    if (http.body_limit_exceeded()) return common::fail(signed_list_mismatch(file_name));
    if (!http.succeeded())
        return common::fail(download_failure(file_name, common::Error(http.error_message())));
    if (transfer.size && transfer.received != *transfer.size)
        return common::fail(signed_list_mismatch(file_name));
    return {};
}

common::Status PatchDownload::complete_synced_transfers() {
    for (auto transfer = in_flight_.begin(); transfer != in_flight_.end();) {
        const bool synced =
            (*transfer)->synced.valid() &&
            (*transfer)->synced.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (!synced) {
            ++transfer;
            continue;
        }
        auto downloaded = complete(**transfer);
        transfer = in_flight_.erase(transfer);
        if (!downloaded) return common::fail(std::move(downloaded.error()));
        downloaded_.push_back(std::move(*downloaded));
    }
    return {};
}

common::Result<DownloadedPatch> PatchDownload::complete(Transfer& transfer) {
    const PatchListEntry& entry = transfer.entry;
    // The transfer goes once this returns, so its digest must have all its bytes by then.
    if (transfer.digest) digests_->wait_until_done();
    if (auto synced = transfer.synced.get(); !synced) {
        return common::fail(
            std::move(synced.error())
                .context(fmt::format("Failed to sync downloaded file '{}'", entry.file_name)));
    }
    if (transfer.digest && transfer.digest->finish() != *entry.sha256) {
        return common::fail(signed_list_mismatch(entry.file_name));
    }
    if (options_.verify_integrity) {
        TRY(verify(options_.verify_integrity, entry, transfer.path));
    }
    log_patch_downloaded(entry.file_name, transfer.received,
                         std::chrono::steady_clock::now() - transfer.started);
    ++files_done_;
    return DownloadedPatch{entry.file_name, entry.index, transfer.path, transfer.list_position};
}

void PatchDownload::account_progress(std::size_t bytes) {
    if (std::optional<std::uint64_t> speed = progress_.add(bytes, options_.clock())) {
        events_.post_status(events::patching_status::Downloading{
            files_done_, static_cast<std::uint32_t>(entries_.size()), *speed});
    }
}

common::Result<std::vector<DownloadedPatch>> download_patches(
    transport::Reactor& reactor, const transport::Url& patch_base_url, std::vector<PatchListEntry> entries,
    const std::filesystem::path& directory, events::UiEventSink& events, DownloadOptions options) {
    PatchDownload download(reactor, patch_base_url, std::move(entries), directory, events,
                           std::move(options));
    return reactor.run_until([&] { return download.poll(); });
}

}  // namespace halvern::patcher
