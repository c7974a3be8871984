#pragma once

// The proxy the current user set for the system (on Windows, the one the system's own browser uses), as
// the system writes it. Automatic configuration (a script or discovery) is not read.

#include <optional>
#include <string>

namespace halvern::platform {

struct SystemProxySettings {
    // "host:port", or entries "scheme=host:port" separated by ';' or white space.
    std::string proxy;
    // Host patterns that go direct, separated by ';' or white space: '*' matches any text, and "<local>"
    // matches host names without a dot.
    std::string bypass;
};

// The user's manual proxy, or nothing when none is set; on Linux always nothing, where the HTTP client reads
// http_proxy, https_proxy and no_proxy from the environment itself.
std::optional<SystemProxySettings> system_proxy_settings();

}  // namespace halvern::platform
