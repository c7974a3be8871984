/*
 * Performs one HTTP request with a libcurl easy handle and reports how it ended. perform_http
 * points the body, header and transfer-info callbacks at one Exchange that lives on its own stack
 * frame, then runs the transfer to its end. receive passes the body on only under a 2xx status,
 * delivering the head once before the first chunk. receive_header restarts the response clock at
 * the blank line that closes each header block, and watch_time_limit aborts once the current phase
 * outlasts response_timeout. The flags the callbacks leave behind (head_delivered,
 * stopped_by_handler, timed_out) then choose the End and the error text.
 */
#include "src/webview2/http_exchange.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "src/patcher/transport/http_transfer.hpp"

namespace halvern::webview2 {
namespace {

using Clock = std::chrono::steady_clock;

// Deleters that let unique_ptr free the easy handle and the header list on every return path of
// perform_http.
struct CurlHandle {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderList {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks of one transfer share.
struct Exchange {
    CURL* easy;
    const HttpRequest& request;
    const HttpBodyHandlers& handlers;
    // Starts when the Exchange is built, just before the transfer, so the first phase covers
    // connecting and waiting for the response head.
    Clock::time_point phase_start = Clock::now();
    bool head_delivered = false;
    bool stopped_by_handler = false;
    bool timed_out = false;

    // Asked of libcurl on each call; 0 until a response status has been received.
    long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // The flag is set before the handler runs, so the head is offered at most once even when the
    // handler refuses it. A refusal makes receive return 0, which aborts the transfer.
    bool deliver_head() {
        head_delivered = true;
        HttpResponseHead head;
        curl_off_t length = -1;
        // libcurl gives -1 when no length was announced; content_length then stays empty.
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            head.content_length = static_cast<std::uint64_t>(length);
        }
        const char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        if (type != nullptr) head.content_type = type;
        stopped_by_handler = !handlers.on_head(head);
        return !stopped_by_handler;
    }
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// Returning anything other than size * count makes libcurl abort with a write error. A body under
// a non-2xx status is refused here, and classify still reports ErrorStatus because it checks the
// status before the libcurl result.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (!is_success(exchange.status())) return 0;
    if (!exchange.head_delivered && !exchange.deliver_head()) return 0;
    if (!exchange.handlers.on_chunk(std::string_view(data, size * count))) {
        exchange.stopped_by_handler = true;
        return 0;
    }
    return size * count;
}

// The blank line that ends a header block starts the time limit for the body.
std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* context) {
    // The blank line ends every header block, including those of redirects and interim responses,
    // so each one restarts the clock.
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") static_cast<Exchange*>(context)->phase_start = Clock::now();
    return size * count;
}

// libcurl calls this repeatedly during the transfer, and a nonzero return aborts it. For example,
// with a 30 s limit and headers ending at 10 s, a body still arriving at 41 s gives 31 s > 30 s
// and stops the transfer.
int watch_time_limit(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (!exchange.request.response_timeout) return 0;
    exchange.timed_out = Clock::now() - exchange.phase_start > *exchange.request.response_timeout;
    return exchange.timed_out ? 1 : 0;
}

// curl_global_init may run only once. call_once ensures this even when several worker threads
// reach perform_http together.
void initialize_curl_once() {
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The order matters. A refused chunk also leaves a write error, so the handler's stop is checked
// first. Status 0 means no status line ever arrived. CURLE_PARTIAL_FILE means the connection
// closed before the announced length.
HttpOutcome::End classify(CURLcode result, const Exchange& exchange, long status) {
    using End = HttpOutcome::End;
    if (exchange.stopped_by_handler) return End::StoppedByHandler;
    if (status == 0) return End::NoResponse;
    if (!is_success(status)) return End::ErrorStatus;
    if (result == CURLE_OK) return End::Complete;
    return result == CURLE_PARTIAL_FILE ? End::BodyCutShort : End::BodyFailed;
}

}  // namespace

HttpOutcome perform_http(const HttpRequest& request, const HttpBodyHandlers& handlers) {
    initialize_curl_once();
    std::unique_ptr<CURL, CurlHandle> easy(curl_easy_init());
    if (!easy) return {HttpOutcome::End::NoResponse, 0, "Cannot set up the HTTP client"};
    // The callbacks receive this object's address, so it must outlive curl_easy_perform, which it
    // does on this frame.
    Exchange exchange{easy.get(), request, handlers};
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, HeaderList> headers;
    for (const auto& line : request.headers)
        headers.reset(curl_slist_append(headers.release(), line.c_str()));

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    // Keeps libcurl from using signals for its time-outs, which matters because this runs on
    // worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    patcher::transport::apply_http_client_policy(handle, request.url);
    patcher::transport::apply_proxy_settings(handle, request.url);
    patcher::transport::apply_transfer_limits(handle, request.limits);
    if (request.chunk_size != 0)
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(request.chunk_size));
    if (request.post_body) {
        // The size is given so libcurl does not measure the body with strlen. The body is not
        // copied, but request outlives the transfer.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.post_body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.post_body->data());
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &receive_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &watch_time_limit);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    // Without this, libcurl never calls watch_time_limit, and response_timeout would go unchecked.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl_easy_perform(handle);
    const long status = exchange.status();
    // A successful response without a body still has its head.
    if (result == CURLE_OK && is_success(status) && !exchange.head_delivered) exchange.deliver_head();

    HttpOutcome outcome{classify(result, exchange, status), status, {}};
    // A status error takes precedence over a time-out, and a time-out over libcurl's own message.
    if (outcome.end == HttpOutcome::End::ErrorStatus) {
        outcome.error = patcher::transport::http_status_error(status, request.url);
    } else if (exchange.timed_out) {
        outcome.error = "operation timed out";
    } else if (result != CURLE_OK) {
        // error_buffer holds libcurl's detailed message when it wrote one; otherwise the generic
        // text for the code is used.
        outcome.error = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    }
    return outcome;
}

}  // namespace halvern::webview2
