// The download's progress line and bar, and how often they change.

#include "src/webview2/download_progress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace halvern::webview2 {
namespace {

struct Shown {
    std::uint32_t progress;
    std::string text;
    friend bool operator==(const Shown&, const Shown&) = default;
};

std::vector<Shown> shown_for(std::optional<std::uint64_t> expected,
                             const std::vector<std::uint64_t>& chunks) {
    std::vector<Shown> shown;
    DownloadProgress progress(expected, [&](std::uint32_t per_mille, std::string text) {
        shown.push_back({per_mille, std::move(text)});
    });
    for (const auto chunk : chunks) progress.add(chunk);
    return shown;
}

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
const std::string kPrefix = "กำลังดาวน์โหลด WebView2 Runtime 109.0.1518.140…  ";

TEST(DownloadProgress, AThreeAndAHalfMebibyteTransferIsShownFourTimes) {
    const std::vector<std::uint64_t> chunks(14, 256 * kKiB);
    EXPECT_EQ(shown_for(3 * kMiB + 512 * kKiB, chunks), (std::vector<Shown>{
                                                            {71, kPrefix + "0.2 / 3.5 MB"},
                                                            {285, kPrefix + "1.0 / 3.5 MB"},
                                                            {571, kPrefix + "2.0 / 3.5 MB"},
                                                            {857, kPrefix + "3.0 / 3.5 MB"},
                                                        }));
}

TEST(DownloadProgress, WithoutATotalOnlyTheAmountIsShown) {
    EXPECT_EQ(shown_for(std::nullopt, {100 * kKiB, 100 * kKiB, 900 * kKiB}),
              (std::vector<Shown>{{0, kPrefix + "0.1 MB"}, {0, kPrefix + "1.1 MB"}}));
}

TEST(DownloadProgress, AChunkOverSeveralMebibytesIsShownOnceAndTheBarStopsAtFull) {
    EXPECT_EQ(shown_for(kMiB, {5 * kMiB}), (std::vector<Shown>{{1000, kPrefix + "5.0 / 1.0 MB"}}));
}

}  // namespace
}  // namespace halvern::webview2
