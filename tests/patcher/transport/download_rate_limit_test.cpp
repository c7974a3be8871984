/*
 * Tests DownloadRateLimit, a byte allowance that refills at a fixed rate, first with a fixed clock
 * and then across real transfers that share one Reactor. admit charges a chunk in full as long as
 * the allowance is not in debt. wait gives how long the current debt takes to pay off at the rate.
 */
#include "src/patcher/transport/download_rate_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "src/patcher/transport/http_transfer.hpp"
#include "src/patcher/transport/reactor.hpp"
#include "tests/support/local_http_server.hpp"

namespace halvern::patcher::transport {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadRateLimit::Clock;

TEST(DownloadRateLimitTest, AChunkPassesWhileTheAllowanceIsNotInDebtAndIsChargedInFull) {
    const Clock::time_point start{};
    DownloadRateLimit limit(1000, start);
    // Nothing is saved yet, but there is no debt either, so 500 bytes pass and leave a debt of
    // 500, which takes 500 ms to pay at 1000 bytes per second.
    EXPECT_TRUE(limit.admit(500, start));
    EXPECT_FALSE(limit.admit(1, start));
    EXPECT_EQ(limit.wait(start), 500ms);
    // At 499 ms one byte of debt remains. At 500 ms it is paid, so a 2000-byte chunk passes and
    // leaves 2 s of debt.
    EXPECT_FALSE(limit.admit(1, start + 499ms));
    EXPECT_TRUE(limit.admit(2000, start + 500ms));
    EXPECT_EQ(limit.wait(start + 500ms), 2s);
}

TEST(DownloadRateLimitTest, IdleTimeSavesAtMostAQuarterSecondsWorth) {
    const Clock::time_point start{};
    DownloadRateLimit limit(1000, start);
    // An hour idle saves only 250 bytes. Spending them leaves zero, not debt, so one more byte
    // passes and the byte after it is refused.
    EXPECT_TRUE(limit.admit(250, start + 1h));
    EXPECT_TRUE(limit.admit(1, start + 1h));
    EXPECT_FALSE(limit.admit(1, start + 1h));
}

// Four transfers of 512 KiB each share 512 KiB/s: together they take at least three seconds, though each
// alone could have had the whole rate. Each then moves at about 128 KiB/s, under a low-speed limit of
// 192 KiB/s, which must not end a transfer that waits for the shared rate.
TEST(DownloadRateLimitTest, ConcurrentTransfersShareOneRateAndTheLowSpeedLimitLeavesThemAlone) {
    constexpr std::uint64_t kRate = 512 * 1024;
    const std::string body(kRate, 'x');
    testing::LocalHttpServer server;
    server.routes().Get("/patch", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
    server.start();

    const TransferLimits strict_low_speed{30s, 192 * 1024, 1s};
    // The Reactor gets the rate and the transfer limits, so every transfer made on it draws from
    // the same allowance.
    Reactor reactor(strict_low_speed, kRate);
    std::vector<std::uint64_t> received(4, 0);
    std::vector<std::unique_ptr<HttpTransfer>> transfers;
    const auto started = Clock::now();
    for (auto& count : received) {
        // Each callback adds to its own element of received. The vector is sized beforehand and
        // never resized, so the captured references stay valid.
        transfers.push_back(std::make_unique<HttpTransfer>(reactor, *Url::parse(server.url("/patch")),
                                                           HttpTransfer::Request{},
                                                           [&count](std::string_view chunk) {
                                                               count += chunk.size();
                                                               return true;
                                                           }));
    }
    for (auto& transfer : transfers) transfer->run_to_end();
    const auto elapsed = Clock::now() - started;

    for (std::size_t i = 0; i < transfers.size(); ++i) {
        EXPECT_TRUE(transfers[i]->succeeded()) << i << ": " << transfers[i]->error_message();
        EXPECT_EQ(received[i], body.size()) << i;
    }
    // At 512 KiB/s the 2 MiB in total cannot arrive much sooner, whatever each transfer's own
    // speed.
    EXPECT_GE(elapsed, 3s);
}

}  // namespace
}  // namespace halvern::patcher::transport
