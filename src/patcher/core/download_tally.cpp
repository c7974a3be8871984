/*
 * received_ is kept equal to the sum of the slots' received bytes, adjusted by each call rather
 * than summed again.
 */
#include "src/patcher/core/download_tally.hpp"

#include <algorithm>

namespace halvern::patcher {

DownloadTally::DownloadTally(const std::vector<std::optional<std::uint64_t>>& known_sizes) {
    slots_.reserve(known_sizes.size());
    for (const auto& size : known_sizes) slots_.push_back(Slot{size, std::nullopt, 0, 0});
}

void DownloadTally::transfer_started(std::size_t slot, std::uint64_t initial_bytes) {
    Slot& started = slots_.at(slot);
    // Example: a slot that had 300 bytes and restarts with 100 on disk changes the total by 100
    // minus 300.
    received_ = received_ - started.received + initial_bytes;
    started.announced_size.reset();
    started.initial_bytes = initial_bytes;
    started.received = initial_bytes;
}

void DownloadTally::length_announced(std::size_t slot, std::uint64_t body_length) {
    Slot& announced = slots_.at(slot);
    announced.announced_size = announced.initial_bytes + body_length;
}

void DownloadTally::bytes_received(std::size_t slot, std::uint64_t bytes) {
    slots_.at(slot).received += bytes;
    received_ += bytes;
}

std::uint64_t DownloadTally::expected() const {
    std::uint64_t expected = 0;
    for (const Slot& slot : slots_) {
        // A known size takes precedence over an announced one; max keeps a slot's share from
        // falling below what arrived.
        expected += std::max(slot.known_size.value_or(slot.announced_size.value_or(0)), slot.received);
    }
    return expected;
}

}  // namespace halvern::patcher
