/*
 * Keeps the main thread busy until the worker is done, polling every kPollInterval and redrawing
 * the progress window only when the state reports a change.
 */
#include "src/progress/wait_with_progress.hpp"

#include <thread>

#include "src/platform/progress_window.hpp"

namespace halvern::progress {

void wait_with_progress(const std::string& title, const std::string& first_text, ProgressState& state,
                        const std::function<bool()>& worker_finished) {
    auto window = platform::create_progress_window(title, first_text);
    while (!worker_finished()) {
        // When no window could be created, the loop still sleeps and polls until the worker
        // finishes.
        if (window) {
            if (const auto change = state.take_change()) window->show(change->text, change->progress);
            platform::process_window_events();
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace halvern::progress
