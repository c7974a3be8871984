/*
 * Reports that Linux has no system proxy settings to offer.
 */
#include "src/platform/system_proxy.hpp"

namespace halvern::platform {

std::optional<SystemProxySettings> system_proxy_settings() { return std::nullopt; }

}  // namespace halvern::platform
