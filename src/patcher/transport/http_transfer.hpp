#pragma once

// One HTTP request driven by the worker's reactor. Its body is handed over chunk by chunk, and only when
// the response status is a success (2xx): any other status stops the transfer before its body is read.

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/patcher/transport/reactor.hpp"
#include "src/patcher/transport/transfer_limits.hpp"
#include "src/patcher/transport/url.hpp"

namespace halvern::patcher::transport {

// Whether `url` starts with "https://", in any case.
bool is_https_url(std::string_view url);

// The launcher's HTTP client policy for an easy handle about to fetch `url`: follows redirects as browsers
// do, speaks nothing but HTTP and HTTPS, and keeps a request made over HTTPS on HTTPS through every
// redirect.
void apply_http_client_policy(CURL* easy, std::string_view url);

// The proxy the user set for the system, when there is one, for an easy handle about to fetch `url`.
// Otherwise libcurl's own default stays: it reads http_proxy, https_proxy and no_proxy (and their upper-case
// forms but HTTP_PROXY) from the environment.
void apply_proxy_settings(CURL* easy, std::string_view url);

// Gives an easy handle the connection time-out and low-speed limit of `limits`.
void apply_transfer_limits(CURL* easy, const TransferLimits& limits);

// The HTTP client's error for a response whose status is not a success:
// "HTTP status client error (404) for url (...)"; "server" for 5xx, "unexpected" below 400.
std::string http_status_error(long status, std::string_view url);

// The error for an answer whose body passed its limit, naming the URL and the limit.
std::string body_limit_error(std::string_view url, std::uint64_t limit);

// Where to take up a body that was partly received before: the rest from `offset` on, asked with a range
// that counts only while the resource still has the validator (an ETag or a Last-Modified date) under
// which the first part came. A server that ignores ranges, or whose resource changed, answers with the
// whole body (200) instead.
struct ResumeFrom {
    std::uint64_t offset = 0;
    std::string validator;
};

// The byte range a 206 answer carries ("bytes FIRST-LAST/TOTAL", TOTAL may be "*"), or a 416 answer's
// total ("bytes */TOTAL", with no range); nothing when the text is not of that form.
struct ContentRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view text);

class HttpTransfer {
public:
    enum class Method { Get, Head };
    enum class Connection { MayReuse, Fresh };
    struct Request {
        Method method = Method::Get;
        Connection connection = Connection::MayReuse;
        // A body longer than this stops the transfer: at once when the response announces a longer one,
        // otherwise before the chunk that passes it is handed over. No limit when absent.
        std::optional<std::uint64_t> body_limit = std::nullopt;
        std::optional<ResumeFrom> resume = std::nullopt;
    };
    // Takes one body chunk; false stops the transfer (the handler keeps its own reason).
    using BodyHandler = std::function<bool(std::string_view chunk)>;

    // Starts the request at once. `on_finished` runs on the reactor's thread when the transfer ends.
    HttpTransfer(Reactor& reactor, const Url& url, Request request, BodyHandler on_body,
                 std::function<void()> on_finished = {});
    // Abandons a running transfer: its request stops at once.
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    bool finished() const { return finished_; }
    // Runs the reactor until this transfer has ended.
    void run_to_end();
    // After the end: whether a response arrived, its final status, and how the transfer ended.
    bool response_received() const { return status_ != 0; }
    long status() const { return status_; }
    bool status_is_success() const { return status_ >= 200 && status_ <= 299; }
    bool succeeded() const { return result_ == CURLE_OK; }
    bool stopped_by_body_handler() const { return stopped_by_handler_; }
    bool body_limit_exceeded() const { return body_limit_exceeded_; }
    // The length the response announced, once its head has arrived, when it announced one.
    std::optional<std::uint64_t> announced_length() const;
    // libcurl's description of the failure.
    std::string error_message() const;
    // The response's Content-Type header, empty when it had none.
    std::string content_type() const;
    // A header of the final response (after redirects), once its head has arrived; the last one when it
    // came several times.
    std::optional<std::string> response_header(const char* name) const;

private:
    friend class Reactor;
    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* self);
    void finish(CURLcode result);
    long response_code() const;
    void ask_for_rest(const ResumeFrom& resume);

    Reactor& reactor_;
    CURL* easy_;
    BodyHandler on_body_;
    std::function<void()> on_finished_;
    std::optional<std::uint64_t> body_limit_;
    std::uint64_t body_received_ = 0;
    bool body_limit_exceeded_ = false;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    // Extra request headers, which libcurl reads while the transfer runs.
    curl_slist* headers_ = nullptr;
    bool finished_ = false;
    bool stopped_by_handler_ = false;
    long status_ = 0;
    CURLcode result_ = CURLE_OK;
};

}  // namespace halvern::patcher::transport
