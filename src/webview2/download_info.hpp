#pragma once

// Where the runtime installer is downloaded from: the address the operator configured, or the one the
// vendor's content-delivery service gives for the runtime build, with its length and digest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/webview2/architecture.hpp"

namespace halvern::webview2 {

// Scheme and host of the vendor's content-delivery service.
inline constexpr std::string_view kDownloadServiceOrigin = "https://msedge.api.cdp.microsoft.com";

// The operator's choice for one architecture: `win7_x86_url` and `win7_x86_sha256`, or the x64 pair.
struct ConfiguredInstaller {
    std::optional<std::string> url;
    std::optional<std::string> sha256;
};
ConfiguredInstaller configured_installer(const config::WebView2Configuration& configuration,
                                         Architecture architecture);

// The most the service may answer; a longer answer ends the query at once.
inline constexpr std::uint64_t kMaxServiceAnswerBytes = std::uint64_t{4} << 20;

struct DownloadInfo {
    std::string url;
    std::optional<std::uint64_t> size;
    // The installer's SHA-256 digest in Base64 (standard alphabet, padded).
    std::optional<std::string> sha256;
};

// A configured address holding more than white space is used as written, with the configured digest.
// Since the installer runs with administrator rights, such an address must be https:// unless a digest
// is configured. Otherwise the service is asked (POST, 30 s to connect, 60 s for the answer and again for
// its body, at most kMaxServiceAnswerBytes) for the file "MicrosoftEdge_{X86|X64}_109.0.1518.140.exe".
common::Result<DownloadInfo> query_download_info(Architecture architecture,
                                                 const ConfiguredInstaller& configured,
                                                 std::string_view service_origin = kDownloadServiceOrigin);

}  // namespace halvern::webview2
