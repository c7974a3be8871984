#pragma once

// What the window front end tells the player: in its dialogs, in the page, and in the fatal error box when
// the window cannot be made. Texts with {} are fmt templates.

namespace halvern::ui::window_messages {

// The open-file dialog of a patch picked by hand, and its two filters.
inline constexpr const char* kPatchFileDialogTitle = "Select a patch file";
inline constexpr const char* kPatchFilesFilter = "Patch Files (*.thor)";
inline constexpr const char* kAllFilesFilter = "All Files (*.*)";

// Reported to the page when the game or the setup tool cannot start: the configured path, then the reason.
inline constexpr const char* kProgramNotStarted = "Cannot start {}: {}";

// Why a login is refused, in the shell's message for a program that cannot start.
inline constexpr const char* kLoginRefused = "the login holds white space or a control character";
inline constexpr const char* kPasswordRefused = "the password holds white space or a control character";

// Shown on the built-in page, and logged, when the operator's page cannot be shown: the reason, which is the
// engine's own text, the server's error status, or the time limit passed.
inline constexpr const char* kPageNotLoaded = "The launcher's page could not be loaded: {}";
inline constexpr const char* kPageErrorStatus = "the server answered with HTTP status {}";
inline constexpr const char* kPageTimedOut = "no answer within {:g} seconds";

// The window's failures, above the window shell's own error.
inline constexpr const char* kWindowNotCreated = "Failed to create the main window";
inline constexpr const char* kWebViewNotCreated =
    "Failed to create the web view (is the WebView2 runtime installed?)";

}  // namespace halvern::ui::window_messages
