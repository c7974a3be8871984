#pragma once

// Which proxy a request takes under the proxy settings the user made for the system.

#include <string>
#include <string_view>

#include "src/platform/system_proxy.hpp"

namespace halvern::patcher::transport {

// The proxy for a request to `url`: the entry for the URL's scheme, else the entry without a scheme; an
// empty text (a direct connection) when the host matches a bypass pattern or no entry fits.
std::string proxy_for_url(const platform::SystemProxySettings& settings, std::string_view url);

}  // namespace halvern::patcher::transport
