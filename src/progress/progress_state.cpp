/*
 * Hands one phase's progress from a writer thread to a reader. The value is atomic, the text is
 * guarded by a mutex, and a change mark tells the reader when to copy both.
 */
#include "src/progress/progress_state.hpp"

namespace halvern::progress {

ProgressState::ProgressState(std::string text) : text_(std::move(text)) {}

void ProgressState::update(std::uint32_t progress, std::string text) {
    progress_.store(progress);
    {
        std::lock_guard lock(text_lock_);
        text_ = std::move(text);
    }
    // The mark is set last, so a reader that sees it also finds the new value and text.
    changed_.store(true);
}

std::optional<ProgressState::Snapshot> ProgressState::take_change() {
    if (!changed_.exchange(false)) return std::nullopt;
    Snapshot snapshot;
    {
        std::lock_guard lock(text_lock_);
        snapshot.text = text_;
    }
    snapshot.progress = progress_.load();
    return snapshot;
}

}  // namespace halvern::progress
