#pragma once

// One HTTP request performed on the calling thread (a provisioning worker) with libcurl, under the
// launcher's HTTP client policy (redirects followed up to 10, never from HTTPS to HTTP), with the system's
// TLS, the proxy the user set (see apply_proxy_settings) and no user agent of our own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/patcher/transport/transfer_limits.hpp"

namespace halvern::webview2 {

struct HttpRequest {
    std::string url;
    // POST with this body when given, GET otherwise.
    std::optional<std::string> post_body{};
    // Extra header lines, "Name: value".
    std::vector<std::string> headers{};
    // The connection time-out and the low-speed limit.
    patcher::transport::TransferLimits limits{};
    // When given, the response must arrive within this time, and its body then be read within it again.
    std::optional<std::chrono::seconds> response_timeout{};
    // The largest chunk handed over at once; libcurl's default when 0.
    std::size_t chunk_size = 0;
};

// The start of a successful response, before its first chunk.
struct HttpResponseHead {
    std::optional<std::uint64_t> content_length;  // when the response announces an exact length
    std::string content_type;                     // empty when it names none
};

struct HttpBodyHandlers {
    // Called once for a response with a success status (2xx); false stops the transfer.
    std::function<bool(const HttpResponseHead&)> on_head = [](const HttpResponseHead&) { return true; };
    // Called for each body chunk after the head; false stops the transfer.
    std::function<bool(std::string_view)> on_chunk;
};

struct HttpOutcome {
    enum class End {
        Complete,          // the whole body was read
        NoResponse,        // the request could not be sent or no response arrived
        ErrorStatus,       // the final status is not a success; no body handed over
        StoppedByHandler,  // a handler returned false
        BodyCutShort,      // the connection ended before the announced length was read
        BodyFailed,        // reading the body failed otherwise
    };
    End end = End::Complete;
    long status = 0;
    // The client's description of a failure; for ErrorStatus the status error.
    std::string error;
};

HttpOutcome perform_http(const HttpRequest& request, const HttpBodyHandlers& handlers);

}  // namespace halvern::webview2
