/*
 * Parses, resolves and takes apart URLs with libcurl's URL API. Each operation builds a fresh
 * CURLU handle from a Url's normalized text and frees it through UrlHandle, so a Url holds nothing
 * but text.
 */
#include "src/patcher/transport/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace halvern::patcher::transport {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// On a handle that already holds a URL, a relative one is resolved against it.
common::Status set_url(CURLU* handle, std::string_view text) {
    // curl_url_set takes a NUL-terminated string, which a string_view need not be.
    const std::string owned(text);
    // CURLU_NON_SUPPORT_SCHEME lets URLs with schemes libcurl cannot fetch parse as well.
    CURLUcode code = curl_url_set(handle, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) return common::fail(curl_url_strerror(code));
    return {};
}

common::Result<std::string> get_url(CURLU* handle) {
    char* text = nullptr;
    // Gives the URL as libcurl normalizes it, which is the text every Url stores.
    CURLUcode code = curl_url_get(handle, CURLUPART_URL, &text, 0);
    if (code != CURLUE_OK) return common::fail(curl_url_strerror(code));
    std::string url(text);
    curl_free(text);
    return url;
}

// A part of the URL on the handle, empty when the URL has none.
std::string get_part(CURLU* handle, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    // Any failure, including a part the URL lacks, gives an empty text.
    if (curl_url_get(handle, part, &text, flags) != CURLUE_OK) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

}  // namespace

common::Result<Url> Url::parse(std::string_view text) {
    UrlHandle handle(curl_url());
    return set_url(handle.get(), text)
        .and_then([&] { return get_url(handle.get()); })
        .map([](std::string url) { return Url(std::move(url)); });
}

common::Result<Url> Url::resolve(std::string_view reference) const {
    UrlHandle handle(curl_url());
    return set_url(handle.get(), text_)
        .and_then([&] { return set_url(handle.get(), reference); })
        .and_then([&] { return get_url(handle.get()); })
        .map([](std::string url) { return Url(std::move(url)); });
}

Origin Url::origin() const {
    UrlHandle handle(curl_url());
    // Text that does not parse gives an empty origin.
    if (!set_url(handle.get(), text_)) return {};
    return {lower_case(get_part(handle.get(), CURLUPART_SCHEME)),
            lower_case(get_part(handle.get(), CURLUPART_HOST)),
            get_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

std::string address_for_log(std::string_view text) {
    const auto url = Url::parse(text);
    if (!url) return "(not a valid address)";
    const Origin origin = url->origin();
    return origin.scheme + "://" + origin.host + (origin.port.empty() ? "" : ":" + origin.port);
}

}  // namespace halvern::patcher::transport
