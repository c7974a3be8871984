#pragma once

// The main thread's wait for a provisioning worker: a progress window kept alive and up to date until the
// worker has finished.

#include <chrono>
#include <functional>
#include <string>

#include "src/progress/progress_state.hpp"

namespace halvern::progress {

inline constexpr std::chrono::milliseconds kPollInterval{30};

// Shows a progress window with `title` and `first_text`, and every 30 ms shows what changed in `state` and
// handles the window events, until `worker_finished` says the worker is done; then destroys the window.
// Without a window (none can be created) it just waits, polling at the same pace. Main thread only.
void wait_with_progress(const std::string& title, const std::string& first_text, ProgressState& state,
                        const std::function<bool()>& worker_finished);

}  // namespace halvern::progress
