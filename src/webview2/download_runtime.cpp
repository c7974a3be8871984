/*
 * Downloads the runtime installer into the temporary directory and checks it. download_runtime
 * asks query_download_info where to fetch from, names the target file after the runtime version,
 * and fetch streams the response through an InstallerFile. Its calls run in a fixed order: open on
 * the response head, append for each chunk, then finish after the transfer. A handler failure is
 * stored in the InstallerFile and returned once the transfer stops; a wrong length or digest
 * removes the file.
 */
#include "src/webview2/download_runtime.hpp"

#include <fmt/format.h>

#include "src/common/ignore.hpp"
#include "src/crypto/base64.hpp"
#include "src/crypto/sha256.hpp"
#include "src/platform/file.hpp"
#include "src/platform/temporary_directory.hpp"
#include "src/webview2/download_progress.hpp"
#include "src/webview2/http_exchange.hpp"
#include "src/webview2/runtime_version.hpp"

namespace halvern::webview2 {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunkSize = 256 * 1024;

// The body's way to the temporary file: written, hashed and counted chunk by chunk.
class InstallerFile {
public:
    InstallerFile(fs::path path, std::optional<std::uint64_t> size, progress::ProgressState& state)
        : path_(std::move(path)), size_(size), state_(state) {}

    // A total of 0 counts as unknown.
    bool open(const HttpResponseHead& head) {
        // The service's size, when present, wins over Content-Length even if it is 0; a 0 then
        // means unknown, so progress shows no per mille and no length is checked.
        std::optional<std::uint64_t> expected = size_ ? size_ : head.content_length;
        if (expected == 0u) expected.reset();
        progress_.emplace(expected, [this](std::uint32_t per_mille, std::string text) {
            state_.update(per_mille, std::move(text));
        });
        auto file = platform::WritableFile::create_replacing(path_);
        // Returning false stops the transfer; the error waits in error_ until take_error collects
        // it.
        if (!file) return stop(std::move(file.error()).context("Cannot create temp file"));
        file_.emplace(std::move(*file));
        return true;
    }

    bool append(std::string_view chunk) {
        if (auto written = file_->write(chunk); !written) {
            return stop(std::move(written.error()).context("Cannot write temp file"));
        }
        // Hashing and counting happen only after a successful write, which keeps both in step with
        // the file's contents.
        digest_.update(chunk);
        progress_->add(chunk.size());
        return true;
    }

    common::Result<fs::path> finish(const std::optional<std::string>& sha256) {
        // Closes the file before the checks, so discard can remove it.
        file_.reset();
        const std::uint64_t downloaded = progress_ ? progress_->downloaded() : 0;
        if (const auto expected = expected_total(); expected && *expected != downloaded) {
            return discard(fmt::format("Download incomplete ({} of {} bytes)", downloaded, *expected));
        }
        if (sha256) {
            // Compared as text, so the expected digest must match exactly the Base64 form that
            // base64_encode produces.
            if (*sha256 != crypto::base64_encode(digest_.finish())) {
                return discard("Downloaded file is corrupted (checksum mismatch)");
            }
        }
        return path_;
    }

    // Before the response began only the service's length is known.
    std::optional<std::uint64_t> expected_total() const {
        if (progress_) return progress_->expected();
        // Mirrors open's rule that a total of 0 means unknown.
        return size_ == 0u ? std::nullopt : size_;
    }
    common::Error take_error() { return std::move(*error_); }

private:
    bool stop(common::Error error) {
        error_ = std::move(error);
        return false;
    }
    common::Result<fs::path> discard(std::string message) {
        std::error_code code;
        fs::remove(path_, code);
        common::ignore(code, "the partial download is left behind");
        return common::fail(std::move(message));
    }

    fs::path path_;
    std::optional<std::uint64_t> size_;
    progress::ProgressState& state_;
    crypto::Sha256 digest_;
    std::optional<platform::WritableFile> file_;
    std::optional<DownloadProgress> progress_;
    std::optional<common::Error> error_;
};

common::Result<fs::path> installer_path() {
    auto folder = TRY(common::with_context(platform::temp_directory(), "Cannot create temp file"));
    // The name is fixed per runtime version, so every download of one version uses the same file.
    return folder / fmt::format("Halvern_WebView2_{}.exe", RUNTIME_VERSION);
}

common::Result<fs::path> fetch(const DownloadInfo& info, const fs::path& path, progress::ProgressState& state,
                               const patcher::transport::TransferLimits& limits) {
    InstallerFile file(path, info.size, state);
    const HttpRequest request{.url = info.url, .limits = limits, .chunk_size = kChunkSize};
    const auto outcome = perform_http(request, {[&](const HttpResponseHead& head) { return file.open(head); },
                                                [&](std::string_view chunk) { return file.append(chunk); }});
    using End = HttpOutcome::End;
    switch (outcome.end) {
        case End::NoResponse:
            return common::fail(common::Error(outcome.error).context("HTTP request failed"));
        case End::ErrorStatus:
            return common::fail(common::Error(outcome.error).context("Server returned an error"));
        case End::StoppedByHandler:
            // Reports the file error stored by open or append.
            return common::fail(file.take_error());
        // With a known total, finish reports the shortfall, for example "Download incomplete (300
        // of 1000 bytes)".
        case End::BodyCutShort:
            // The length check names how much arrived; without a known length the end cannot be trusted.
            if (file.expected_total()) break;
            [[fallthrough]];
        case End::BodyFailed:
            return common::fail(common::Error(outcome.error).context("Download interrupted"));
        case End::Complete:
            break;
    }
    // A complete body still goes through finish's length and digest checks.
    return file.finish(info.sha256);
}

}  // namespace

common::Result<fs::path> download_runtime(Architecture architecture, const ConfiguredInstaller& configured,
                                          progress::ProgressState& state, std::string_view service_origin,
                                          patcher::transport::TransferLimits limits) {
    auto info = TRY(query_download_info(architecture, configured, service_origin));
    auto path = installer_path();
    // The failed Result carries the temporary directory error out unchanged.
    if (!path) return path;
    return fetch(info, *path, state, limits);
}

}  // namespace halvern::webview2
