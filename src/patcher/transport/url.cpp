#include "src/patcher/transport/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace halvern::patcher::transport {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// On a handle that already holds a URL, a relative one is resolved against it.
common::Status set_url(CURLU* handle, std::string_view text) {
    const std::string owned(text);
    CURLUcode code = curl_url_set(handle, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) return common::fail(curl_url_strerror(code));
    return {};
}

common::Result<std::string> get_url(CURLU* handle) {
    char* text = nullptr;
    CURLUcode code = curl_url_get(handle, CURLUPART_URL, &text, 0);
    if (code != CURLUE_OK) return common::fail(curl_url_strerror(code));
    std::string url(text);
    curl_free(text);
    return url;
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

}  // namespace halvern::patcher::transport
