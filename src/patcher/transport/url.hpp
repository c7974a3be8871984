#pragma once

// Absolute URLs and the resolution of relative references against them, by libcurl's URL parser.

#include <string>
#include <string_view>

#include "src/common/error.hpp"

namespace halvern::patcher::transport {

// What a browser compares to tell whether two documents belong to the same site: the scheme and host in
// lower case, and the port, the scheme's default when none is written (empty for a scheme without one).
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    friend bool operator==(const Origin&, const Origin&) = default;
};

class Url {
public:
    // Parses an absolute URL; the error is the parser's message.
    static common::Result<Url> parse(std::string_view text);

    // Resolves `reference` against this URL as a relative reference: a base whose path does not end in
    // "/" loses its last segment. The error is the parser's message.
    common::Result<Url> resolve(std::string_view reference) const;

    const std::string& text() const { return text_; }
    Origin origin() const;
    friend bool operator==(const Url&, const Url&) = default;

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// An address as a log may show it: its origin, "scheme://host:port", never a user name, password, path or
// query; text that is no absolute URL shows as "(not a valid address)".
std::string address_for_log(std::string_view text);

}  // namespace halvern::patcher::transport
