#include "src/patcher/core/patch_download.hpp"

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "src/common/archive_error.hpp"
#include "src/common/ignore.hpp"
#include "src/common/utf8_path.hpp"
#include "src/patcher/core/resume_record.hpp"
#include "src/patcher/core/update_log.hpp"
#include "src/patcher/transport/http_transfer.hpp"
#include "src/platform/file.hpp"

namespace halvern::patcher {

struct PatchDownload::Transfer {
    PatchListEntry entry;
    std::size_t list_position = 0;
    std::filesystem::path path;
    std::filesystem::path record_path;
    std::optional<platform::WritableFile> file;
    // Only for a signed list: fed on the loop's thread with each chunk as it is written, while the chunk is
    // still in the processor's cache. When the file is taken up from an earlier part, that part is hashed
    // from disk on a thread of its own while the rest arrives, and the rest from the page cache while the
    // file is synced, so that the loop's thread reads nothing back.
    std::optional<crypto::Sha256> digest;
    std::future<common::Result<crypto::Sha256>> earlier_part_digest;
    std::optional<crypto::Sha256Digest> file_digest;
    // Bytes of the file so far: the part taken up from before, and what this attempt wrote.
    std::uint64_t received = 0;
    // Where this attempt takes up the partial file, when it does.
    std::optional<transport::ResumeFrom> resume;
    std::optional<transport::Url> url;
    // Whether the file has been readied for this attempt's answer.
    bool answer_taken_up = false;
    // Why the body handler stopped the transfer, and whether to try again (no retry: a failure on this
    // side, which ends the call).
    std::optional<common::Error> stop_error;
    std::optional<Retry> stop_retry;
    // The server tried now (an index of the download's sources), the attempts made on it, and why every
    // attempt so far failed.
    std::size_t source = 0;
    std::uint32_t attempts_on_source = 0;
    std::vector<std::string> failures;
    std::optional<std::chrono::steady_clock::time_point> next_attempt_at;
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

// Every file must land inside the download folder, in a file of its own, apart from the other files'
// resume records.
common::Status check_file_names(const std::vector<PatchListEntry>& entries) {
    std::set<std::string> seen;
    for (const PatchListEntry& entry : entries) {
        const std::filesystem::path name(entry.file_name);
        const bool climbs_out =
            std::any_of(name.begin(), name.end(), [](const auto& part) { return part == ".."; });
        if (name.has_root_path() || climbs_out) {
            return common::fail(
                fmt::format("Patch file name '{}' points outside the download folder", entry.file_name));
        }
        if (!seen.insert(common::utf8_of(name.lexically_normal())).second) {
            return common::fail(
                fmt::format("Patch file name '{}' is listed more than once", entry.file_name));
        }
    }
    for (const std::string& name : seen) {
        const std::string record = name + kResumeRecordSuffix;
        if (const auto next = seen.lower_bound(record); next != seen.end() && next->rfind(record, 0) == 0) {
            return common::fail(
                fmt::format("Patch file name '{}' is kept for the download record of '{}'", *next, name));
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

// Only a signed list vouches for the sizes it gives: an unsigned list's are dropped, so that nothing counts
// on them.
std::vector<PatchListEntry> with_vouched_sizes(std::vector<PatchListEntry> entries, bool signed_list) {
    if (!signed_list) {
        for (PatchListEntry& entry : entries) entry.size.reset();
    }
    return entries;
}

std::vector<std::optional<std::uint64_t>> sizes_of(const std::vector<PatchListEntry>& entries) {
    std::vector<std::optional<std::uint64_t>> sizes;
    sizes.reserve(entries.size());
    for (const PatchListEntry& entry : entries) sizes.push_back(entry.size);
    return sizes;
}

// `digest` continued over `count` bytes of the file from `first` on.
common::Result<crypto::Sha256> digest_of_range(const std::filesystem::path& path, crypto::Sha256 digest,
                                               std::uint64_t first, std::uint64_t count) {
    TRY(platform::read_file_range(path, first, count,
                                  [&digest](std::string_view piece) { digest.update(piece); }));
    return digest;
}

common::Error signed_list_mismatch(const std::string& file_name) {
    return common::Error(fmt::format("Patch file '{}' does not match the signed patch list", file_name));
}

common::Error not_continued(const std::string& file_name) {
    return common::Error(fmt::format("The answer for '{}' does not continue its partial file", file_name));
}

common::Error download_failure(const std::string& file_name, common::Error cause) {
    return std::move(cause).context(fmt::format("Failed to download file '{}'", file_name));
}

std::string failure_of_attempt(const std::string& server, const common::Error& error) {
    return server.empty() ? error.full() : server + ": " + error.full();
}

// The error once every attempt failed: the one attempt's own, or one cause per attempt.
common::Error every_attempt_failed(const std::string& file_name, std::vector<std::string> failures,
                                   const common::Error& last) {
    if (failures.size() == 1) return last;
    return common::Error(fmt::format("Failed to download file '{}'", file_name), std::move(failures));
}

// Drops a partial file and its record, so that the next attempt fetches the whole file.
common::Status drop_partial_file(const std::filesystem::path& path, const std::filesystem::path& record) {
    TRY(remove_resume_record(record));
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) return common::fail(common::system_error(error));
    return {};
}

// Where an earlier attempt's bytes for `url` can be taken up: the partial file's end, when its record
// names the same URL and a validator.
std::optional<transport::ResumeFrom> resume_point(const std::filesystem::path& path,
                                                  const std::filesystem::path& record_path,
                                                  const transport::Url& url) {
    const auto record = read_resume_record(record_path);
    if (!record || record->url != url.text()) return std::nullopt;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size == 0) return std::nullopt;
    return transport::ResumeFrom{size, record->validator};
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
      entries_(with_vouched_sizes(std::move(entries), options.signed_list)),
      directory_(std::move(directory)),
      events_(events),
      options_(std::move(options)),
      progress_(options_.clock()),
      tally_(sizes_of(entries_)) {
    sources_.push_back({options_.server_name, patch_base_url_});
    for (const config::PatchServerInfo& server : options_.other_servers) {
        sources_.push_back({server.name, common::with_context(transport::Url::parse(server.patch_url),
                                                              "Failed to parse 'patch_url'")});
    }
}

PatchDownload::~PatchDownload() = default;

std::optional<common::Result<std::vector<DownloadedPatch>>> PatchDownload::poll() {
    if (!started_) {
        started_ = true;
        TRY(check_file_names(entries_));
        if (options_.signed_list) TRY(check_digests_listed(entries_));
    }
    TRY(sync_received_transfers());
    TRY(complete_synced_transfers());
    TRY(begin_due_attempts());
    while (in_flight_.size() < kMaxConcurrentDownloads && next_entry_ < entries_.size()) {
        TRY(start(next_entry_++));
    }
    if (in_flight_.empty() && next_entry_ == entries_.size()) return std::move(downloaded_);
    return std::nullopt;
}

common::Status PatchDownload::start(std::size_t position) {
    const PatchListEntry& entry = entries_[position];
    std::filesystem::path path = directory_ / common::path_from_utf8(entry.file_name);
    // A name with folders ("dir/file.thor") gets them inside the download folder; names were checked.
    std::error_code folder_error;
    std::filesystem::create_directories(path.parent_path(), folder_error);
    common::ignore(folder_error, "creating the file in it fails with the system's own error");
    auto& transfer = *in_flight_.emplace_back(new Transfer{});
    transfer.entry = entry;
    transfer.list_position = position;
    transfer.record_path = resume_record_path(path);
    transfer.path = std::move(path);
    events_.post_status(events::patching_status::CurrentPatch{entry.file_name, false});
    return begin_attempt(transfer);
}

common::Status PatchDownload::begin_attempt(Transfer& transfer) {
    const PatchListEntry& entry = transfer.entry;
    transfer.next_attempt_at.reset();
    const auto& base = sources_[transfer.source].base;
    if (!base) return attempt_failed(transfer, base.error(), Retry::NextServer);
    auto url = common::with_context(base->resolve(entry.file_name), "Failed to generate URL for patch file");
    if (!url) return attempt_failed(transfer, url.error(), Retry::NextServer);
    TRY(open_file(transfer, *url));
    tally_.transfer_started(transfer.list_position, transfer.received);
    transfer.url = std::move(*url);
    transfer.answer_taken_up = false;
    transfer.stop_error.reset();
    transfer.stop_retry.reset();
    transfer.earlier_part_digest = {};
    transfer.file_digest.reset();
    if (options_.signed_list) transfer.digest.emplace();

    const std::uint64_t offset = transfer.received;
    std::optional<std::uint64_t> body_limit;
    if (entry.size) body_limit = *entry.size - std::min(offset, *entry.size);
    transfer.http = std::make_unique<transport::HttpTransfer>(
        reactor_, *transfer.url,
        transport::HttpTransfer::Request{.body_limit = body_limit, .resume = transfer.resume},
        [this, &transfer](std::string_view chunk) { return take_chunk(transfer, chunk); },
        [this, &transfer] { received_.push_back(&transfer); });
    return {};
}

common::Status PatchDownload::open_file(Transfer& transfer, const transport::Url& url) {
    transfer.file.reset();
    transfer.resume = resume_point(transfer.path, transfer.record_path, url);
    if (transfer.resume) {
        if (auto file = platform::WritableFile::open_at_end(transfer.path)) {
            transfer.file = std::move(*file);
            transfer.received = transfer.resume->offset;
            return {};
        }
    }
    return open_file_anew(transfer);
}

common::Status PatchDownload::open_file_anew(Transfer& transfer) {
    transfer.file.reset();
    transfer.resume.reset();
    // The record goes first: a crash in between leaves a file that no record vouches for.
    TRY(common::with_context(remove_resume_record(transfer.record_path), "Failed to create temporary file"));
    transfer.file = TRY(common::with_context(platform::WritableFile::create(transfer.path),
                                             "Failed to create temporary file"));
    transfer.received = 0;
    return {};
}

common::Status PatchDownload::attempt_failed(Transfer& transfer, const common::Error& error, Retry retry) {
    transfer.http.reset();
    transfer.file.reset();
    transfer.failures.push_back(failure_of_attempt(sources_[transfer.source].name, error));
    ++transfer.attempts_on_source;
    if (retry == Retry::NextServer || transfer.attempts_on_source >= options_.retry.attempts_per_server) {
        ++transfer.source;
        transfer.attempts_on_source = 0;
        if (transfer.source == sources_.size()) {
            return common::fail(
                every_attempt_failed(transfer.entry.file_name, std::move(transfer.failures), error));
        }
        return begin_attempt(transfer);
    }
    transfer.next_attempt_at =
        std::chrono::steady_clock::now() +
        options_.retry.first_pause * (std::uint64_t{1} << std::min(transfer.attempts_on_source - 1, 20u));
    return {};
}

common::Status PatchDownload::begin_due_attempts() {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& transfer : in_flight_) {
        if (!transfer->next_attempt_at) continue;
        if (*transfer->next_attempt_at <= now) {
            TRY(begin_attempt(*transfer));
        } else {
            reactor_.wake_by(*transfer->next_attempt_at);
        }
    }
    return {};
}

bool PatchDownload::take_chunk(Transfer& transfer, std::string_view chunk) {
    if (!transfer.answer_taken_up) {
        if (auto taken_up = take_up_answer(transfer); !taken_up) {
            transfer.stop_error = std::move(taken_up.error());
            return false;
        }
    }
    if (auto written = transfer.file->write(chunk); !written) {
        transfer.stop_error = download_failure(transfer.entry.file_name, std::move(written.error()));
        return false;
    }
    transfer.received += chunk.size();
    if (transfer.digest) transfer.digest->update(chunk);
    account_progress(transfer.list_position, chunk.size());
    return true;
}

common::Status PatchDownload::take_up_answer(Transfer& transfer) {
    transfer.answer_taken_up = true;
    const std::string& file_name = transfer.entry.file_name;
    const transport::HttpTransfer& http = *transfer.http;
    // The rest of the file, or nothing left of it (416, which the caller found to match its size).
    const bool rest = transfer.resume && (http.status() == 206 || http.status() == 416);
    if (!rest) {
        // The whole file: the server ignores ranges, or its file changed since the partial one came.
        if (transfer.resume) {
            TRY(open_file_anew(transfer));
            tally_.transfer_started(transfer.list_position);  // the part on disk no longer counts
        }
        if (auto validator =
                validator_of(http.response_header("ETag"), http.response_header("Last-Modified"))) {
            TRY(common::with_context(
                write_resume_record(transfer.record_path, {transfer.url->text(), *validator}),
                "Failed to create temporary file"));
        }
    } else if (http.status() == 206) {
        const auto range = transport::parse_content_range(http.response_header("Content-Range").value_or(""));
        if (!range || !range->first || *range->first != transfer.resume->offset ||
            (range->total && transfer.entry.size && *range->total != *transfer.entry.size)) {
            return stop_for(transfer, content_failure(transfer, not_continued(file_name)));
        }
    }
    // A length announced other than the signed size is refused before anything is written.
    if (const auto size = transfer.entry.size) {
        const auto announced = http.announced_length();
        const std::uint64_t before = rest ? transfer.received : 0;
        if (announced && before + *announced != *size) {
            return stop_for(transfer, content_failure(transfer, signed_list_mismatch(file_name)));
        }
    }
    if (const auto announced = http.announced_length()) {
        tally_.length_announced(transfer.list_position, *announced);
    }
    if (rest && transfer.digest) {
        transfer.digest.reset();  // no byte has gone to it yet
        transfer.earlier_part_digest =
            std::async(std::launch::async, [path = transfer.path, size = transfer.resume->offset] {
                return digest_of_range(path, crypto::Sha256(), 0, size);
            });
    }
    return {};
}

PatchDownload::Failure PatchDownload::content_failure(Transfer& transfer, common::Error error) {
    // A bad file is never taken up again. Its server is asked once more only when the file was taken up
    // from an earlier part, which may be what was bad.
    if (auto dropped = drop_partial_file(transfer.path, transfer.record_path); !dropped) {
        return {std::move(dropped.error()).context("Failed to create temporary file"), std::nullopt};
    }
    return {std::move(error), transfer.resume ? Retry::SameServer : Retry::NextServer};
}

common::Status PatchDownload::stop_for(Transfer& transfer, Failure failure) {
    transfer.stop_retry = failure.second;
    return common::fail(std::move(failure.first));
}

common::Result<crypto::Sha256Digest> PatchDownload::digest_of_taken_up_file(Transfer& transfer) {
    const std::uint64_t earlier = transfer.resume->offset;
    auto digest = TRY(transfer.earlier_part_digest.get());
    digest = TRY(digest_of_range(transfer.path, std::move(digest), earlier, transfer.received - earlier));
    return digest.finish();
}

common::Status PatchDownload::sync_and_digest(Transfer& transfer) {
    if (!transfer.earlier_part_digest.valid()) return transfer.file->sync();
    // Hashed while the file is written to storage, so that on a disk the hashing takes place while the
    // processor would wait anyway.
    auto digest = std::async(std::launch::async, [&transfer] { return digest_of_taken_up_file(transfer); });
    const common::Status synced = transfer.file->sync();
    auto file_digest = digest.get();
    TRY(synced);
    transfer.file_digest = TRY(std::move(file_digest));
    return {};
}

common::Status PatchDownload::sync_received_transfers() {
    for (Transfer* received : std::exchange(received_, {})) {
        if (auto failed = check_response(*received)) {
            if (!failed->second) return common::fail(std::move(failed->first));
            TRY(attempt_failed(*received, failed->first, *failed->second));
            continue;
        }
        std::promise<common::Status> sync;
        received->synced = sync.get_future();
        received->syncer =
            std::jthread([&transfer = *received, sync = std::move(sync), wake = reactor_.waker()]() mutable {
                sync.set_value(sync_and_digest(transfer));
                wake();
            });
    }
    return {};
}

std::optional<PatchDownload::Failure> PatchDownload::check_response(Transfer& transfer) {
    const std::string& file_name = transfer.entry.file_name;
    const transport::HttpTransfer& http = *transfer.http;
    if (transfer.stop_error) return Failure{*transfer.stop_error, transfer.stop_retry};
    if (!http.response_received()) {
        return Failure{download_failure(file_name, common::Error(http.error_message())), Retry::SameServer};
    }
    // A range past the end: nothing is left when the file is as long as the partial one, else the
    // partial one is longer than the file.
    const bool past_the_end = transfer.resume && http.status() == 416;
    if (past_the_end && transport::parse_content_range(http.response_header("Content-Range").value_or(""))
                                .value_or(transport::ContentRange{})
                                .total != transfer.resume->offset) {
        return content_failure(transfer, not_continued(file_name));
    }
    if (!past_the_end) {
        if (!http.status_is_success()) {
            return Failure{
                common::Error(fmt::format("Patch file '{}' not found on the remote server", file_name)),
                Retry::SameServer};
        }
        if (http.body_limit_exceeded()) return content_failure(transfer, signed_list_mismatch(file_name));
        if (!http.succeeded()) {
            return Failure{download_failure(file_name, common::Error(http.error_message())),
                           Retry::SameServer};
        }
    }
    // A body that brought no chunk (empty, or nothing left of it) still readies the file.
    if (!transfer.answer_taken_up) {
        if (auto taken_up = take_up_answer(transfer); !taken_up)
            return Failure{taken_up.error(), transfer.stop_retry};
    }
    if (transfer.entry.size && transfer.received != *transfer.entry.size) {
        return content_failure(transfer, signed_list_mismatch(file_name));
    }
    return std::nullopt;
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
        auto downloaded = TRY(complete(**transfer));
        if (!downloaded) {
            ++transfer;
            continue;
        }
        transfer = in_flight_.erase(transfer);
        downloaded_.push_back(std::move(*downloaded));
    }
    return {};
}

common::Result<std::optional<DownloadedPatch>> PatchDownload::complete(Transfer& transfer) {
    const PatchListEntry& entry = transfer.entry;
    transfer.syncer = {};
    if (auto synced = transfer.synced.get(); !synced) {
        return common::fail(
            std::move(synced.error())
                .context(fmt::format("Failed to sync downloaded file '{}'", entry.file_name)));
    }
    common::Status verified;
    if (transfer.digest) transfer.file_digest = transfer.digest->finish();
    if (options_.signed_list && transfer.file_digest != entry.sha256) {
        verified = common::fail(signed_list_mismatch(entry.file_name));
    } else if (options_.verify_integrity) {
        verified = verify(options_.verify_integrity, entry, transfer.path);
    }
    if (!verified) {
        auto [error, retry] = content_failure(transfer, verified.error());
        if (!retry) return common::fail(std::move(error));
        TRY(attempt_failed(transfer, error, *retry));
        return std::nullopt;
    }
    log_patch_downloaded(entry.file_name, transfer.received,
                         std::chrono::steady_clock::now() - transfer.started);
    ++files_done_;
    transfer.http.reset();
    transfer.file.reset();
    return DownloadedPatch{entry.file_name, entry.index, transfer.path, transfer.list_position};
}

void PatchDownload::account_progress(std::size_t position, std::size_t bytes) {
    tally_.bytes_received(position, bytes);
    if (std::optional<std::uint64_t> speed = progress_.add(bytes, options_.clock())) {
        events_.post_status(
            events::patching_status::Downloading{files_done_, static_cast<std::uint32_t>(entries_.size()),
                                                 *speed, tally_.received(), tally_.expected()});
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
