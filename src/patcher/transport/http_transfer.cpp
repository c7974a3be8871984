/*
 * Wraps one libcurl easy handle driven by a shared Reactor. The constructor sets the URL,
 * callbacks, redirect and proxy policy, limits and an optional resumed range, then registers with
 * the reactor. Body chunks go through receive, which checks the status, asks the reactor's rate
 * limit and enforces the body limit before passing data to the handler. The reactor's call to
 * finish records the result and calls on_finished. The rest reads the response for callers and
 * formats status and size errors.
 */
#include "src/patcher/transport/http_transfer.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "src/patcher/transport/proxy_choice.hpp"
#include "src/platform/system_proxy.hpp"

namespace halvern::patcher::transport {

namespace {
// libcurl's receive buffer, and so the largest chunk handed over: its default of 16 KiB costs a write call
// and a pass through the reactor every 16 KiB, which large patches feel.
constexpr long kReceiveBufferBytes = 128 * 1024;
}  // namespace

std::string http_status_error(long status, std::string_view url) {
    // For example, 503 is "server", 404 is "client", and anything below 400, such as 302, is
    // "unexpected".
    const char* kind = status >= 500 ? "server" : status >= 400 ? "client" : "unexpected";
    return fmt::format("HTTP status {} error ({}) for url ({})", kind, status, url);
}

std::string body_limit_error(std::string_view url, std::uint64_t limit) {
    constexpr std::uint64_t kKibibyte = 1024;
    constexpr std::uint64_t kMebibyte = 1024 * kKibibyte;
    // A limit of 2,097,152 shows as "2 MiB", 3072 as "3 KiB" and 1536 as "1536 bytes".
    const std::string size = limit % kMebibyte == 0   ? fmt::format("{} MiB", limit / kMebibyte)
                             : limit % kKibibyte == 0 ? fmt::format("{} KiB", limit / kKibibyte)
                                                      : fmt::format("{} bytes", limit);
    return fmt::format("The answer from {} is larger than the limit of {}", url, size);
}

namespace {

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    // With at most 19 digits the value stays below 10^19, which fits in 64 bits. Signs, spaces and
    // empty text are rejected.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view text) {
    constexpr std::string_view kUnit = "bytes ";
    // The unit must be exactly "bytes " in lowercase.
    if (text.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    text.remove_prefix(kUnit.size());
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = text.substr(0, slash);
    const std::string_view total_text = text.substr(slash + 1);
    ContentRange parsed;
    // A total of "*" means unknown and leaves `total` empty.
    if (total_text != "*") {
        parsed.total = parse_decimal(total_text);
        if (!parsed.total) return std::nullopt;
    }
    if (range == "*") return parsed.total ? std::optional(parsed) : std::nullopt;
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    parsed.first = parse_decimal(range.substr(0, dash));
    parsed.last = parse_decimal(range.substr(dash + 1));
    // "bytes 100-199/1000" gives first 100, last 199 and total 1000; "bytes 200-100/1000" is
    // rejected.
    if (!parsed.first || !parsed.last || *parsed.last < *parsed.first) return std::nullopt;
    // The last byte must lie inside the total: "bytes 0-1000/1000" fails.
    if (parsed.total && *parsed.last >= *parsed.total) return std::nullopt;
    return parsed;
}

bool is_https_url(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    return url.size() >= kScheme.size() &&
           std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

void apply_http_client_policy(CURL* easy, std::string_view url) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // Redirects are followed at most ten times, and only http and https are allowed at all.
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // What was asked for over https is never fetched in the clear: no redirect may leave https.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, is_https_url(url) ? "https" : "http,https");
}

void apply_proxy_settings(CURL* easy, std::string_view url) {
    // Without system proxy settings no proxy option is set on the handle.
    if (const auto system = platform::system_proxy_settings()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy_for_url(*system, url).c_str());
    }
}

void apply_transfer_limits(CURL* easy, const TransferLimits& limits) {
    // libcurl aborts the transfer when it stays below the low-speed rate for the whole window,
    // which it reads in seconds.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_window.count()));
}

HttpTransfer::HttpTransfer(Reactor& reactor, const Url& url, Request request, BodyHandler on_body,
                           std::function<void()> on_finished)
    : reactor_(reactor),
      easy_(curl_easy_init()),
      on_body_(std::move(on_body)),
      on_finished_(std::move(on_finished)),
      body_limit_(request.body_limit) {
    curl_easy_setopt(easy_, CURLOPT_URL, url.text().c_str());
    // CURLOPT_PRIVATE ties the handle back to this object for whoever holds only the handle.
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    // The buffer is a member, so it lives as long as the handle that writes into it.
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // receive is static; CURLOPT_WRITEDATA passes `this` as its last argument.
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::receive);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    apply_http_client_policy(easy_, url.text());
    apply_proxy_settings(easy_, url.text());
    apply_transfer_limits(easy_, reactor_.limits());
    if (body_limit_) {
        // This lets libcurl refuse an announced length that is too large; receive also counts the
        // bytes for bodies whose length is not announced.
        curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*body_limit_));
    }
    if (request.method == Method::Head) curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    if (request.resume) ask_for_rest(*request.resume);
    // A fresh connection is neither taken from the pool nor returned to it.
    if (request.connection == Connection::Fresh) {
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    }
    // The transfer is registered only after every option is set.
    reactor_.add(*this);
}

HttpTransfer::~HttpTransfer() {
    // A transfer still running is taken out of the reactor before its handle is cleaned up; one
    // already finished is not removed again.
    if (!finished_) reactor_.remove(*this);
    curl_easy_cleanup(easy_);
    // The header list is freed only after the handle that points to it is gone.
    curl_slist_free_all(headers_);
}

void HttpTransfer::ask_for_rest(const ResumeFrom& resume) {
    // A plain range rather than libcurl's resume option, which fails when the whole body comes instead.
    const std::string range = std::to_string(resume.offset) + "-";
    curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
    headers_ = curl_slist_append(headers_, ("If-Range: " + resume.validator).c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

void HttpTransfer::run_to_end() {
    // Drives the reactor until finish has set `finished_`.
    reactor_.run_until([this] { return finished_ ? std::optional<bool>(true) : std::nullopt; });
}

std::size_t HttpTransfer::receive(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<HttpTransfer*>(self);
    const std::size_t length = size * count;
    // The status is read once, at the first chunk, and is kept for every chunk after it.
    if (transfer.status_ == 0) transfer.status_ = transfer.response_code();
    // Returning 0 makes libcurl end the transfer with a write error, so the body of an
    // unsuccessful response never reaches the handler.
    if (!transfer.status_is_success()) return 0;
    // A refused chunk pauses the transfer, and libcurl hands over the same data again later. This
    // is why counting comes only after admission: a paused chunk is never counted twice.
    if (!transfer.reactor_.admit_chunk(transfer, length)) return CURL_WRITEFUNC_PAUSE;
    transfer.body_received_ += length;
    // For example, with a 1 MiB limit and 128 KiB chunks, eight chunks reach exactly 1,048,576,
    // which is allowed. The ninth makes 1,179,648 and stops the transfer before that chunk is
    // handed over.
    if (transfer.body_limit_ && transfer.body_received_ > *transfer.body_limit_) {
        transfer.body_limit_exceeded_ = true;
        return 0;
    }
    if (!transfer.on_body_(std::string_view(data, length))) {
        // This flag separates a stop asked for by the handler from the other write errors.
        transfer.stopped_by_handler_ = true;
        return 0;
    }
    // Returning the full length tells libcurl that the whole chunk was taken.
    return length;
}

void HttpTransfer::finish(CURLcode result) {
    finished_ = true;
    result_ = result;
    // libcurl refuses an announced length above the limit before any of the body arrives.
    if (result == CURLE_FILESIZE_EXCEEDED) body_limit_exceeded_ = true;
    // A response without a body never called receive, so its status is read here.
    if (status_ == 0) status_ = response_code();
    if (on_finished_) on_finished_();
}

long HttpTransfer::response_code() const {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string HttpTransfer::error_message() const {
    // The error buffer's text is more specific, so it wins; when the buffer is empty, the generic
    // text for the result code is used.
    if (error_buffer_[0] != '\0') return error_buffer_;
    return curl_easy_strerror(result_);
}

std::optional<std::uint64_t> HttpTransfer::announced_length() const {
    // libcurl reports -1 when no length was announced, which becomes nothing here.
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

std::string HttpTransfer::content_type() const {
    const char* type = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type);
    // A response without Content-Type gives an empty string.
    return type != nullptr ? type : "";
}

std::optional<std::string> HttpTransfer::response_header(const char* name) const {
    curl_header* header = nullptr;
    // Request -1 means the last response after redirects. The first lookup also gives how many
    // instances of the header there are.
    if (curl_easy_header(easy_, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
    // The last of several instances, which is the one that counts.
    if (header->amount > 1 &&
        curl_easy_header(easy_, name, header->amount - 1, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return std::nullopt;
    return std::string(header->value);
}

}  // namespace halvern::patcher::transport
