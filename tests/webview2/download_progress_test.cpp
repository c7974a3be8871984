// The download's progress line and bar, and how often they change.

#include "src/webview2/download_progress.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "src/webview2/provisioning_messages.hpp"
#include "src/webview2/runtime_version.hpp"

namespace halvern::webview2 {
namespace {

// One report from DownloadProgress: the bar in thousandths and the text line.
struct Shown {
    std::uint32_t progress;
    std::string text;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// Feeds the chunks into one DownloadProgress and collects every report it makes, in order.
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

std::string of_total(double mebibytes, double total) {
    return fmt::format(provisioning_messages::kDownloadingOfTotal, RUNTIME_VERSION, mebibytes, total);
}

// The expected total here is 14 × 256 KiB = 3.5 MiB. There is a report on the first chunk and then
// each time a whole MiB is crossed. The thousandths are truncated: 0.25 / 3.5 gives 71, and 3 /
// 3.5 gives 857. Reaching 3.5 MiB adds no fifth report.
TEST(DownloadProgress, AThreeAndAHalfMebibyteTransferIsShownFourTimes) {
    const std::vector<std::uint64_t> chunks(14, 256 * kKiB);
    EXPECT_EQ(shown_for(3 * kMiB + 512 * kKiB, chunks), (std::vector<Shown>{
                                                            {71, of_total(0.25, 3.5)},
                                                            {285, of_total(1.0, 3.5)},
                                                            {571, of_total(2.0, 3.5)},
                                                            {857, of_total(3.0, 3.5)},
                                                        }));
}

// With no total the bar stays at 0. After the first chunk, the next report comes only when 1 MiB
// is crossed: 200 KiB is skipped and 1100 KiB is shown.
TEST(DownloadProgress, WithoutATotalOnlyTheAmountIsShown) {
    EXPECT_EQ(shown_for(std::nullopt, {100 * kKiB, 100 * kKiB, 900 * kKiB}),
              (std::vector<Shown>{
                  {0, fmt::format(provisioning_messages::kDownloading, RUNTIME_VERSION, 100.0 / 1024)},
                  {0, fmt::format(provisioning_messages::kDownloading, RUNTIME_VERSION, 1100.0 / 1024)}}));
}

// A single 5 MiB chunk crosses several MiB marks but gives one report. Its bar is clamped to 1000
// while the text still reads 5.0 of 1.0.
TEST(DownloadProgress, AChunkOverSeveralMebibytesIsShownOnceAndTheBarStopsAtFull) {
    EXPECT_EQ(shown_for(kMiB, {5 * kMiB}), (std::vector<Shown>{{1000, of_total(5.0, 1.0)}}));
}

}  // namespace
}  // namespace halvern::webview2
