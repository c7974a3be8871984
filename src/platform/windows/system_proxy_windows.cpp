/*
 * Reads the current user's proxy settings as WinHTTP reports them, and returns the fixed proxy and
 * its bypass list in UTF-8.
 */
#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "src/platform/system_proxy.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

struct GlobalText {
    // WinHTTP hands over strings that are freed with GlobalFree, so each is wrapped to free it on
    // every return path.
    void operator()(wchar_t* text) const { ::GlobalFree(text); }
};
using OwnedGlobalText = std::unique_ptr<wchar_t, GlobalText>;

std::string utf8_of_text(const OwnedGlobalText& text) {
    return text ? windows::to_utf8(text.get()) : std::string();
}

}  // namespace

std::optional<SystemProxySettings> system_proxy_settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG configuration{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&configuration)) return std::nullopt;
    // Held only so that it is freed, because the script address is not returned.
    const OwnedGlobalText automatic_script(configuration.lpszAutoConfigUrl);
    const OwnedGlobalText proxy(configuration.lpszProxy);
    const OwnedGlobalText bypass(configuration.lpszProxyBypass);
    // A missing or empty fixed proxy means no settings, even when an automatic script is set.
    if (!proxy || proxy.get()[0] == L'\0') return std::nullopt;
    return SystemProxySettings{utf8_of_text(proxy), utf8_of_text(bypass)};
}

}  // namespace halvern::platform
