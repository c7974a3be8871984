/*
 * Checks how DownloadTally adds up the expected and received bytes of a download's transfers. A
 * size known from the start counts at once. A transfer without a known size adds its announced
 * length once it starts, or only what it received when it announces none. A restart drops every
 * byte it does not keep. Each test drives the calls in the order a transfer makes them: started,
 * then length announced, then bytes received.
 */
#include "src/patcher/core/download_tally.hpp"

#include <gtest/gtest.h>

namespace halvern::patcher {
namespace {

TEST(DownloadTallyTest, KnownSizesAreExpectedBeforeAnyTransferStarts) {
    DownloadTally tally({100, 250});
    EXPECT_EQ(tally.expected(), 350u);
    EXPECT_EQ(tally.received(), 0u);
    tally.transfer_started(0);
    // A known size outweighs the announced length, which the download refuses when it differs.
    tally.length_announced(0, 90);
    tally.bytes_received(0, 60);
    EXPECT_EQ(tally.expected(), 350u);
    EXPECT_EQ(tally.received(), 60u);
}

TEST(DownloadTallyTest, AnnouncedLengthsAddUpAsTransfersStart) {
    DownloadTally tally({std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(tally.expected(), 0u);
    tally.transfer_started(0);
    tally.length_announced(0, 1000);
    EXPECT_EQ(tally.expected(), 1000u);
    tally.transfer_started(1);
    tally.length_announced(1, 500);
    tally.bytes_received(1, 200);
    EXPECT_EQ(tally.expected(), 1500u);
    EXPECT_EQ(tally.received(), 200u);
}

TEST(DownloadTallyTest, ATransferWithoutALengthAddsWhatItReceived) {
    DownloadTally tally({std::nullopt, 40});
    tally.transfer_started(0);
    tally.bytes_received(0, 30);
    tally.bytes_received(0, 5);
    // 75 is the 40 known for entry 1 plus the 35 that entry 0 received, since entry 0 announced no
    // length.
    EXPECT_EQ(tally.expected(), 75u);
    EXPECT_EQ(tally.received(), 35u);
}

TEST(DownloadTallyTest, MoreBytesThanExpectedRaiseTheExpectation) {
    DownloadTally tally({std::nullopt});
    tally.transfer_started(0);
    tally.length_announced(0, 10);
    tally.bytes_received(0, 25);
    // 25 bytes arrive after only 10 were announced, so the expectation follows the received count
    // up to 25.
    EXPECT_EQ(tally.expected(), 25u);
}

TEST(DownloadTallyTest, ARestartedTransferCountsOnlyTheBytesItKeeps) {
    DownloadTally tally({std::nullopt, std::nullopt});
    tally.transfer_started(1);
    tally.bytes_received(1, 7);
    tally.transfer_started(0);
    tally.length_announced(0, 1000);
    tally.bytes_received(0, 600);
    // Started again with 400 of those bytes kept: the response announces the 600 still to come.
    tally.transfer_started(0, 400);
    EXPECT_EQ(tally.received(), 407u);
    tally.length_announced(0, 600);
    // 1007 is the 400 kept plus the 600 announced for entry 0, plus the 7 received by entry 1,
    // which announced no length.
    EXPECT_EQ(tally.expected(), 1007u);
    tally.bytes_received(0, 600);
    EXPECT_EQ(tally.received(), 1007u);
    // Started over from nothing, with no length this time.
    tally.transfer_started(0);
    // A restart from nothing drops all of entry 0's bytes and its length, so only entry 1's 7
    // bytes count on either side.
    EXPECT_EQ(tally.received(), 7u);
    EXPECT_EQ(tally.expected(), 7u);
}

}  // namespace
}  // namespace halvern::patcher
