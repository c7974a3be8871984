/*
 * Finds where the runtime installer is downloaded from. query_download_info uses the operator's
 * configured address when it holds more than white space, refusing a plain address without a
 * digest. Otherwise it POSTs to the vendor's content-delivery service, reads the size-limited
 * answer as a JSON array of file records, and picks the record whose FileId matches the expected
 * installer name. The chosen URL, optional size and optional SHA-256 form the DownloadInfo, which
 * the downloader uses to check length and digest.
 */
#include "src/webview2/download_info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <vector>

#include "src/patcher/transport/http_transfer.hpp"
#include "src/patcher/transport/text_decoding.hpp"
#include "src/webview2/http_exchange.hpp"
#include "src/webview2/runtime_version.hpp"

namespace halvern::webview2 {
namespace {

using nlohmann::json;

// One record of the service's answer.
struct CdpFile {
    std::string file_id;
    std::string url;
    std::optional<std::uint64_t> size_in_bytes;
    std::optional<std::string> sha256;
};

bool blank(std::string_view text) {
    // An empty text counts as blank, so an empty configured address also falls back to the
    // service.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Lengths must match; then bytes compare after std::tolower, so a FileId that differs from the
    // wanted name only in letter case still matches.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// An optional key: absent or null gives nothing.
const json* optional_member(const json& object, const char* key) {
    const auto found = object.find(key);
    // A key holding JSON null is treated like an absent key: a null optional field is skipped and
    // a null required field reports as missing.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

common::Result<CdpFile> read_cdp_file(const json& record) {
    if (!record.is_object()) return common::fail("expected a file record (an object)");
    const json* file_id = optional_member(record, "FileId");
    const json* url = optional_member(record, "Url");
    // FileId and Url are required strings; a record lacking either fails the whole answer.
    if (file_id == nullptr || !file_id->is_string()) return common::fail("FileId is missing or not a string");
    if (url == nullptr || !url->is_string()) return common::fail("Url is missing or not a string");
    CdpFile file{file_id->get<std::string>(), url->get<std::string>(), {}, {}};
    if (const json* size = optional_member(record, "SizeInBytes")) {
        // A negative or fractional size is not an unsigned number, so it fails the record instead
        // of being converted.
        if (!size->is_number_unsigned()) return common::fail("SizeInBytes is not an unsigned 64-bit number");
        file.size_in_bytes = size->get<std::uint64_t>();
    }
    if (const json* hashes = optional_member(record, "Hashes")) {
        if (!hashes->is_object()) return common::fail("Hashes is not an object");
        if (const json* sha256 = optional_member(*hashes, "Sha256")) {
            if (!sha256->is_string()) return common::fail("Sha256 is not a string");
            file.sha256 = sha256->get<std::string>();
        }
    }
    return file;
}

common::Result<std::vector<CdpFile>> parse_cdp_files(const std::string& text) {
    json answer;
    try {
        // Malformed text throws from the parser; the exception's message becomes the error.
        answer = json::parse(text);
    } catch (const json::exception& e) {
        return common::fail(e.what());
    }
    if (!answer.is_array()) return common::fail("expected an array of file records");
    std::vector<CdpFile> files;
    for (const auto& record : answer) {
        // The first bad record ends parsing with its error; an empty array gives no files, which
        // later reports the installer as not offered.
        auto file = TRY(read_cdp_file(record));
        files.push_back(std::move(file));
    }
    return files;
}

std::string service_request_url(std::string_view origin, Architecture architecture) {
    return fmt::format(
        "{}/api/v1.1/internal/contents/Browser/namespaces/Default/names/msedgewebview-stable-win7and8-{}/"
        "versions/{}/files?action=GenerateDownloadInfo&foregroundPriority=true",
        origin, lower_tag(architecture), RUNTIME_VERSION);
}

common::Result<std::string> ask_service(std::string_view origin, Architecture architecture) {
    const HttpRequest request{.url = service_request_url(origin, architecture),
                              .post_body = "{}",
                              .headers = {"Content-Type: application/json"},
                              .response_timeout = std::chrono::seconds(60)};
    std::string body;
    std::string content_type;
    const auto outcome =
        perform_http(request, {[&](const HttpResponseHead& head) {
                                   content_type = head.content_type;
                                   // A declared length above the limit stops before the body. An
                                   // undeclared length counts as 0 and passes, leaving the chunk
                                   // handler to stop once the body would grow past
                                   // kMaxServiceAnswerBytes.
                                   return head.content_length.value_or(0) <= kMaxServiceAnswerBytes;
                               },
                               [&](std::string_view chunk) {
                                   if (body.size() + chunk.size() > kMaxServiceAnswerBytes) return false;
                                   body.append(chunk);
                                   return true;
                               }});
    switch (outcome.end) {
        case HttpOutcome::End::Complete:
            // The body is decoded to text according to the response's content type before any JSON
            // parsing.
            return patcher::transport::decode_body_text(body, content_type);
        case HttpOutcome::End::NoResponse:
            return common::fail(
                common::Error(outcome.error).context("Cannot reach Microsoft download service"));
        case HttpOutcome::End::StoppedByHandler:
            // Either handler returning false ends here, so an oversized declared length and an
            // oversized body both report the body limit.
            return common::fail(patcher::transport::body_limit_error(request.url, kMaxServiceAnswerBytes));
        default:
            return common::fail(outcome.error);
    }
}

common::Result<DownloadInfo> configured_download(Architecture architecture,
                                                 const ConfiguredInstaller& configured) {
    // Only https is accepted without a digest; with a digest any address passes, since the
    // downloaded file is then checked against it. Reached only with configured.url set.
    if (!configured.sha256 && !patcher::transport::is_https_url(*configured.url)) {
        return common::fail(
            fmt::format("Refusing to download the WebView2 installer from {} without a digest: use an "
                        "https:// address or "
                        "set webview2.win7_{}_sha256 to the installer's SHA-256 digest (Base64)",
                        *configured.url, lower_tag(architecture)));
    }
    // No size is known here; the downloader takes the length from the response head instead.
    return DownloadInfo{*configured.url, std::nullopt, configured.sha256};
}

}  // namespace

ConfiguredInstaller configured_installer(const config::WebView2Configuration& configuration,
                                         Architecture architecture) {
    if (architecture == Architecture::X64) return {configuration.win7_x64_url, configuration.win7_x64_sha256};
    return {configuration.win7_x86_url, configuration.win7_x86_sha256};
}

common::Result<DownloadInfo> query_download_info(Architecture architecture,
                                                 const ConfiguredInstaller& configured,
                                                 std::string_view service_origin) {
    if (configured.url && !blank(*configured.url)) return configured_download(architecture, configured);

    auto text = TRY(ask_service(service_origin, architecture));
    auto files = parse_cdp_files(text);
    if (!files) {
        return common::fail(
            std::move(files.error()).context("Unexpected answer from Microsoft download service"));
    }
    // For X64 this is "MicrosoftEdge_X64_" followed by the runtime version and ".exe".
    const std::string wanted =
        fmt::format("MicrosoftEdge_{}_{}.exe", upper_tag(architecture), RUNTIME_VERSION);
    // The first matching record wins; its URL, size and digest are taken as the service gave them.
    const auto match = std::find_if(files->begin(), files->end(), [&](const CdpFile& file) {
        return equal_ignoring_ascii_case(file.file_id, wanted);
    });
    if (match == files->end())
        return common::fail(fmt::format("{} is not offered by Microsoft anymore", wanted));
    return DownloadInfo{match->url, match->size_in_bytes, match->sha256};
}

}  // namespace halvern::webview2
