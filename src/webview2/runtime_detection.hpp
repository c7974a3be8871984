#pragma once

// Finding a web view runtime the launcher can use: one shipped beside the executable, one the engine's
// loader knows, or one installed in the usual places. A runtime found here is handed to the loader
// through the process environment.

#include <filesystem>
#include <functional>

#include "src/common/error.hpp"

namespace halvern::webview2 {

// The variable through which the loader is told which runtime folder to use.
inline constexpr const char* kBrowserFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// The file whose presence marks a runtime folder.
inline constexpr const char* kRuntimeMarker = "msedgewebview2.exe";

// Points the loader at `folder` (programs started later inherit the setting).
common::Status use_runtime_folder(const std::filesystem::path& folder);

// Whether `folder` holds a runtime: its marker exists and is not a directory (links followed).
bool holds_runtime(const std::filesystem::path& folder);

// Selects "WebView2Runtime", else "WebView2", beside the running executable when it holds a runtime.
common::Result<bool> find_adjacent_runtime();
// The same beside the given executable path.
common::Result<bool> find_runtime_beside(const std::filesystem::path& executable);

// The loader's own answer; selects nothing.
bool runtime_available();

// Scans the version folders under the install roots (from ProgramFiles(x86), ProgramFiles, ProgramW6432
// and LOCALAPPDATA, in that order) and selects the highest version that holds a runtime; among equal
// versions the one found first. False, and the environment untouched, when there is none.
common::Result<bool> find_installed_runtime();

// The start-up decision: the first of find_adjacent_runtime, `available` and find_installed_runtime that
// succeeds ends it with true; false when the runtime is missing.
common::Result<bool> runtime_usable(const std::function<bool()>& available = runtime_available);

}  // namespace halvern::webview2
