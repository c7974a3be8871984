// The patch list and the patches go through the proxy that http_proxy names: a forward proxy of the test's
// own answers them, and the origin server, which it never forwards to, sees nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "src/patcher/core/patch_download.hpp"
#include "src/patcher/core/patch_server.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/loopback_proxy.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

using archive::testing::read_file;
using archive::testing::ScratchFolder;
using testing::LocalHttpServer;
using testing::LoopbackProxy;

TEST(ProxyTest, ThePatchListAndThePatchesGoThroughTheProxyOfTheEnvironment) {
    // Counts requests that reach the origin directly; every route on the origin increments it.
    std::atomic<int> direct_requests = 0;
    LocalHttpServer origin;
    origin.routes().Get(".*", [&](const httplib::Request&, httplib::Response&) { ++direct_requests; });
    origin.start();
    const std::string list_url = origin.url("/plist.txt");
    const std::string patch_url = origin.url("/data/a.thor");
    // The proxy answers from this table, keyed by the absolute URLs a client sends to a forward
    // proxy, so the origin never serves these bodies.
    LoopbackProxy proxy({{list_url, "1 a.thor\n"}, {patch_url, "patch bytes"}});
    webview2::testing::ScopedEnvironment environment;
    environment.set("http_proxy", proxy.address());
    // These are cleared so that no bypass list or catch-all proxy from the machine's environment
    // can override http_proxy.
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) environment.unset(name);

    transport::Reactor reactor;
    // The list line names a.thor, which resolves against the /data/ base to patch_url.
    const auto selection = fetch_from_server(reactor, {"Main", list_url, origin.url("/data/")});
    ASSERT_TRUE(selection) << selection.error().full();
    ScratchFolder scratch;
    events::UiEventQueue events;
    const auto downloaded =
        download_patches(reactor, selection->patch_base_url, selection->patch_list, scratch.path(), events);
    ASSERT_TRUE(downloaded) << downloaded.error().full();

    EXPECT_EQ(read_file(scratch.path() / "a.thor"), "patch bytes");
    // The download sends a HEAD for the patch before its GET, and all three requests pass through
    // the proxy in this order.
    EXPECT_EQ(proxy.requests(),
              (std::vector<std::string>{"GET " + list_url, "HEAD " + patch_url, "GET " + patch_url}));
    EXPECT_EQ(direct_requests, 0);
}

}  // namespace
}  // namespace halvern::patcher
