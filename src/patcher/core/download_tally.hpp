#pragma once

// How many bytes an update's download has received and how many it expects in all, for the progress the
// player sees. A patch's share of the expected bytes is its size when the signed list gives one, else the
// length its response announces once it has started, else (no length announced) what it has received.

#include <cstdint>
#include <optional>
#include <vector>

namespace halvern::patcher {

class DownloadTally {
public:
    // One slot per patch, in the download's order; the known sizes count as expected from the start.
    explicit DownloadTally(const std::vector<std::optional<std::uint64_t>>& known_sizes);

    // A transfer of the patch in `slot` starts over, with `initial_bytes` already on disk from an earlier
    // attempt (a resumed partial file); what an earlier attempt received beyond them no longer counts.
    void transfer_started(std::size_t slot, std::uint64_t initial_bytes = 0);
    // The response announced the length of its body, the bytes still to come after the initial ones.
    void length_announced(std::size_t slot, std::uint64_t body_length);
    void bytes_received(std::size_t slot, std::uint64_t bytes);

    std::uint64_t received() const { return received_; }
    // Never below what has been received.
    std::uint64_t expected() const;

private:
    struct Slot {
        std::optional<std::uint64_t> known_size;
        std::optional<std::uint64_t> announced_size;
        std::uint64_t initial_bytes = 0;
        std::uint64_t received = 0;
    };

    std::vector<Slot> slots_;
    std::uint64_t received_ = 0;
};

}  // namespace halvern::patcher
