#pragma once

// The console's download progress line: bar, bytes, rate and time left.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "src/events/ui_event.hpp"

namespace halvern::ui {

// Both counts in the unit that suits the expected total, in the binary units of `common::human_size`:
// "12.3 of 80.0 MiB", "512 of 900 B".
std::string byte_progress_text(std::uint64_t received, std::uint64_t expected);

// The time the remaining bytes take at the given rate, rounded up: "45 s left", "2 min left",
// "1 h 5 min left", "over 99 h left"; nothing when nothing remains or nothing flows.
std::optional<std::string> time_left_text(std::uint64_t remaining_bytes, std::uint64_t bytes_per_second);

// The mean of the last few reported rates, so that the time left does not jump with every report.
class RecentRate {
public:
    void add(std::uint64_t bytes_per_second);
    std::uint64_t mean() const;

private:
    static constexpr std::size_t kSamples = 5;
    std::array<std::uint64_t, kSamples> samples_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

// "[#########           ] 12.3 of 80.0 MiB, 1.2 MiB/s, 2 min left" (under 80 characters for any real
// download), with the rate given (the recent one).
std::string progress_line(const events::patching_status::Downloading& progress,
                          std::uint64_t bytes_per_second);

}  // namespace halvern::ui
