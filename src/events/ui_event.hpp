#pragma once

// What other threads and components tell the main event loop, and what the patcher worker reports.

#include <cstdint>
#include <string>
#include <variant>

#include "src/common/error.hpp"

namespace halvern::events {

namespace patching_status {
// An update ended without error.
struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
};
// An update, a manual patch or a program start failed, or an update was canceled (the error's kind says
// which). Each front end renders the error itself.
struct Error {
    common::Error error;
    friend bool operator==(const Error&, const Error&) = default;
};
struct Downloading {
    std::uint32_t files_done = 0;
    std::uint32_t files_total = 0;
    std::uint64_t bytes_per_second = 0;
    // The bytes received so far and the bytes expected in all; the expectation grows while transfers
    // without a known size start.
    std::uint64_t bytes_received = 0;
    std::uint64_t bytes_expected = 0;
    friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Installing {
    std::uint32_t applied = 0;
    std::uint32_t total = 0;
    friend bool operator==(const Installing&, const Installing&) = default;
};
// A patch file chosen by the user has been applied.
struct PatchApplied {
    std::string file_name;
    friend bool operator==(const PatchApplied&, const PatchApplied&) = default;
};
// The patch now being handled: downloaded (installing false) or installed (installing true).
struct CurrentPatch {
    std::string name;
    bool installing = false;
    friend bool operator==(const CurrentPatch&, const CurrentPatch&) = default;
};
}  // namespace patching_status

using PatchingStatus =
    std::variant<patching_status::Ready, patching_status::Error, patching_status::Downloading,
                 patching_status::Installing, patching_status::PatchApplied, patching_status::CurrentPatch>;

namespace ui_event {
// A message string exactly as the page sent it.
struct PageMessage {
    std::string text;
    friend bool operator==(const PageMessage&, const PageMessage&) = default;
};
// An address of another site that the page tried to show in the launcher's window; it belongs in the
// default browser.
struct OpenInBrowser {
    std::string url;
    friend bool operator==(const OpenInBrowser&, const OpenInBrowser&) = default;
};
struct Status {
    PatchingStatus status;
    friend bool operator==(const Status&, const Status&) = default;
};
// True once the worker holds the update lock, false after it has released it.
struct PatchingInProgress {
    bool in_progress = false;
    friend bool operator==(const PatchingInProgress&, const PatchingInProgress&) = default;
};
// An update replaced the launcher's own executable and ended well; the worker has ended, and the front end
// ends so that the new executable takes over.
struct LauncherReplaced {
    friend bool operator==(const LauncherReplaced&, const LauncherReplaced&) = default;
};
}  // namespace ui_event

using UiEvent = std::variant<ui_event::PageMessage, ui_event::OpenInBrowser, ui_event::Status,
                             ui_event::PatchingInProgress, ui_event::LauncherReplaced>;

}  // namespace halvern::events
