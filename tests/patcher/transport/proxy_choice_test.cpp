/*
 * Tests proxy_for_url, which picks the proxy for a URL from a system proxy setting and a bypass
 * list; an empty result means a direct connection.
 */
#include "src/patcher/transport/proxy_choice.hpp"

#include <gtest/gtest.h>

namespace halvern::patcher::transport {
namespace {

TEST(ProxyChoiceTest, TheSystemSettingsGiveEachUrlItsProxyOrADirectConnection) {
    struct Case {
        const char* proxy;
        const char* bypass;
        const char* url;
        const char* expected;
    };
    // A plain host:port serves every scheme. scheme=host entries match regardless of case and may
    // be split by ';' or a space. An entry with no scheme covers the other schemes, and a setting
    // with no entry for the URL's scheme goes direct. Bypass patterns match the whole host
    // regardless of case, so *.example.com misses example.com and 10.* misses 110.1.2.3. <local>
    // matches hosts with no dot, a scheme in a pattern is ignored, and empty entries are skipped.
    const Case cases[] = {
        {"proxy.lan:8080", "", "http://patch.example.com/plist.txt", "proxy.lan:8080"},
        {"proxy.lan:8080", "", "https://patch.example.com/plist.txt", "proxy.lan:8080"},
        {"http=web.lan:80;https=secure.lan:443", "", "http://a.example.com/", "web.lan:80"},
        {"http=web.lan:80;https=secure.lan:443", "", "https://a.example.com/", "secure.lan:443"},
        {"HTTPS=secure.lan:443 all.lan:3128", "", "https://a.example.com/", "secure.lan:443"},
        {"HTTPS=secure.lan:443 all.lan:3128", "", "http://a.example.com/", "all.lan:3128"},
        {"ftp=files.lan:21", "", "http://a.example.com/", ""},
        {"proxy.lan:8080", "*.example.com;10.*", "http://patch.example.com/", ""},
        {"proxy.lan:8080", "*.example.com;10.*", "http://example.com/", "proxy.lan:8080"},
        {"proxy.lan:8080", "*.EXAMPLE.com", "http://Patch.Example.COM/", ""},
        {"proxy.lan:8080", "*.example.com;10.*", "http://10.1.2.3/", ""},
        {"proxy.lan:8080", "*.example.com;10.*", "http://110.1.2.3/", "proxy.lan:8080"},
        {"proxy.lan:8080", "<local>", "http://patchhost/", ""},
        {"proxy.lan:8080", "<local>", "http://patch.host/", "proxy.lan:8080"},
        {"proxy.lan:8080", "https://mirror.example.org", "http://mirror.example.org/", ""},
        {"proxy.lan:8080", "; ;", "http://a.example.com/", "proxy.lan:8080"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proxy_for_url({c.proxy, c.bypass}, c.url), c.expected)
            << c.proxy << " / " << c.bypass << " / " << c.url;
    }
}

}  // namespace
}  // namespace halvern::patcher::transport
