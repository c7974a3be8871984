#pragma once

// The progress line and bar of the installer download, updated at most once per MiB so that neither the
// lock nor the window is flooded.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace halvern::webview2 {

class DownloadProgress {
public:
    using Show = std::function<void(std::uint32_t progress, std::string text)>;

    // `expected` is the total length when known.
    DownloadProgress(std::optional<std::uint64_t> expected, Show show);

    // Counts a chunk; shows the progress when the whole MiB downloaded differs from the last one shown
    // (the first chunk always shows): per mille of the total (0 when unknown) and the text of
    // provisioning_messages::kDownloadingOfTotal, or of kDownloading without a total.
    void add(std::uint64_t bytes);

    std::uint64_t downloaded() const { return downloaded_; }
    const std::optional<std::uint64_t>& expected() const { return expected_; }

private:
    std::optional<std::uint64_t> expected_;
    Show show_;
    std::uint64_t downloaded_ = 0;
    std::optional<std::uint64_t> shown_mib_;
};

}  // namespace halvern::webview2
