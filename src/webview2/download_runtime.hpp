#pragma once

// Downloading the runtime installer into the temporary folder, with progress, length and digest checks.

#include <filesystem>
#include <string_view>

#include "src/common/error.hpp"
#include "src/patcher/transport/transfer_limits.hpp"
#include "src/progress/progress_state.hpp"
#include "src/webview2/download_info.hpp"

namespace halvern::webview2 {

// Asks query_download_info where the installer is, downloads it to "Halvern_WebView2_109.0.1518.140.exe"
// in the temporary folder (replacing whatever has that name) in chunks of up to 256 KiB, and checks its
// length and SHA-256 digest against what is known. Its full path, or an error; a file that fails a check
// is deleted. The installer's transfer has the patches' connection time-out and low-speed limit. Runs on a
// worker thread; reports only through `state`.
common::Result<std::filesystem::path> download_runtime(
    Architecture architecture, const ConfiguredInstaller& configured, progress::ProgressState& state,
    std::string_view service_origin = kDownloadServiceOrigin, patcher::transport::TransferLimits limits = {});

}  // namespace halvern::webview2
