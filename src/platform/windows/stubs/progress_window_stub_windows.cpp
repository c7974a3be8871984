// Stand-in until the Win32 progress window is built: no window can be created.

#include "src/platform/progress_window.hpp"

namespace halvern::platform {

struct ProgressWindow::State {};

ProgressWindow::ProgressWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProgressWindow::ProgressWindow(ProgressWindow&& other) noexcept = default;
ProgressWindow& ProgressWindow::operator=(ProgressWindow&& other) noexcept = default;
ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::show(const std::string&, std::uint32_t) {}

std::optional<ProgressWindow> create_progress_window(const std::string&, const std::string&) {
    return std::nullopt;
}

void process_window_events() {}

}  // namespace halvern::platform
