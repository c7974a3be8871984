/*
 * Prints the console front end's events. When redraw_progress_ is set, the download's progress is
 * redrawn as one line in place. show, error_line and the drawing share progress_width_, the length
 * of the line last drawn in place, under mutex_. Any full line first ends an open progress line,
 * so that it does not overwrite it.
 */
#include "src/ui/console_output.hpp"

#include <string>

#include "src/ui/console_front_end.hpp"

namespace halvern::ui {

namespace {

const events::PatchingStatus* status_of(const events::UiEvent& event) {
    const auto* reported = std::get_if<events::ui_event::Status>(&event);
    return reported ? &reported->status : nullptr;
}

}  // namespace

void ConsoleOutput::show(const events::UiEvent& event) {
    const std::lock_guard lock(mutex_);
    const events::PatchingStatus* status = status_of(event);
    // While redrawing, Downloading rewrites the progress line and a downloading CurrentPatch
    // prints nothing. All other events fall through to describe_event.
    if (redraw_progress_ && status) {
        if (const auto* progress = std::get_if<events::patching_status::Downloading>(status)) {
            draw_progress(*progress);
            return;
        }
        if (const auto* patch = std::get_if<events::patching_status::CurrentPatch>(status);
            patch && !patch->installing) {
            return;
        }
    }
    const std::string line = describe_event(event);
    if (line.empty()) return;
    end_progress_line();
    // Errors go to the error stream; every other line goes to standard output.
    const bool failed = status && std::holds_alternative<events::patching_status::Error>(*status);
    (failed ? err_ : out_) << line << std::endl;
}

void ConsoleOutput::error_line(std::string_view text) {
    const std::lock_guard lock(mutex_);
    end_progress_line();
    // One write, so that the line is not split by other output.
    err_ << std::string(text) + "\n" << std::flush;
}

void ConsoleOutput::draw_progress(const events::patching_status::Downloading& progress) {
    // rate_ only averages samples taken after bytes have arrived.
    if (progress.bytes_received > 0) rate_.add(progress.bytes_per_second);
    const std::string line = progress_line(progress, rate_.mean());
    // Pads over a longer earlier line: a 40-character line drawn after a 46-character one gets 6
    // spaces.
    const std::size_t leftover = progress_width_ > line.size() ? progress_width_ - line.size() : 0;
    out_ << '\r' << line << std::string(leftover, ' ') << std::flush;
    progress_width_ = line.size();
}

void ConsoleOutput::end_progress_line() {
    // Zero width means no progress line is open, so no line break is needed.
    if (progress_width_ == 0) return;
    out_ << '\n' << std::flush;
    progress_width_ = 0;
}

}  // namespace halvern::ui
