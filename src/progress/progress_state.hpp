#pragma once

// The progress of one provisioning phase, written by its worker thread and shown by the main thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace halvern::progress {

class ProgressState {
public:
    // Starts at progress 0 with `text`, marked as changed so that the first look shows it.
    explicit ProgressState(std::string text);

    // Writer: sets the progress (per mille, 0 to 1000), then the text under the lock, then marks the change.
    void update(std::uint32_t progress, std::string text);

    struct Snapshot {
        std::string text;
        std::uint32_t progress = 0;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // Reader: swaps the change mark back first and then reads, so an update made meanwhile is seen now or
    // at the next call. Nothing when there was no change.
    std::optional<Snapshot> take_change();

private:
    std::atomic<std::uint32_t> progress_{0};
    std::mutex text_lock_;
    std::string text_;
    std::atomic<bool> changed_{true};
};

}  // namespace halvern::progress
