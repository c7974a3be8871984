/*
 * Finds a runtime in three places, in order: beside the executable, through the loader, and under
 * the install roots. A runtime is selected by setting kBrowserFolderVariable through
 * use_runtime_folder. runtime_usable logs which check answered, or why none did.
 */
#include "src/webview2/runtime_detection.hpp"

#include <array>
#include <optional>
#include <vector>

#include "src/common/log_file.hpp"
#include "src/common/utf8_path.hpp"
#include "src/platform/environment.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/webview_runtime.hpp"
#include "src/webview2/runtime_version.hpp"

namespace halvern::webview2 {
namespace fs = std::filesystem;

namespace {

// Searched in this order, so "WebView2Runtime" wins when both folders hold a runtime.
constexpr std::array<const char*, 2> kAdjacentFolders{"WebView2Runtime", "WebView2"};
constexpr std::array<const char*, 4> kInstallRootVariables{"ProgramFiles(x86)", "ProgramFiles",
                                                           "ProgramW6432", "LOCALAPPDATA"};

// Equal roots are kept: a 32-bit process on 64-bit Windows sees one folder under two names, which costs
// a second listing only.
std::vector<fs::path> install_roots() {
    std::vector<fs::path> roots;
    for (const char* variable : kInstallRootVariables) {
        // Unset variables are skipped. Roots keep the array's order, which decides ties in
        // consider_root.
        if (const auto value = platform::environment_variable(variable)) {
            roots.push_back(common::path_from_utf8(*value) / "Microsoft" / "EdgeWebView" / "Application");
        }
    }
    return roots;
}

struct FoundRuntime {
    RuntimeVersion version;
    fs::path folder;
};

// Only a strictly higher version replaces the best so far.
void consider_root(const fs::path& root, std::optional<FoundRuntime>& best) {
    std::error_code code;
    // A missing root sets code and yields nothing. An error during increment ends that root's
    // listing but keeps what was found.
    fs::directory_iterator entries(root, code);
    for (; !code && entries != fs::directory_iterator(); entries.increment(code)) {
        const fs::path& folder = entries->path();
        // Entries whose names do not parse as versions are skipped before the marker is checked.
        const auto version = parse_runtime_version(common::utf8_of(folder.filename()));
        if (!version || !holds_runtime(folder)) continue;
        // Because the comparison is strict, the same version under ProgramFiles(x86) and
        // ProgramFiles keeps the first.
        if (!best || *version > best->version) best = FoundRuntime{*version, folder};
    }
}

common::Result<bool> selected(const fs::path& folder) {
    // If the variable cannot be set, the error is returned without the selection being logged.
    TRY(use_runtime_folder(folder));
    common::log_to_file(common::LogLevel::Info, "WebView2 runtime selected: " + common::utf8_of(folder));
    return true;
}

// The start-up's answer, for the log: which check found a runtime, or why none was found.
common::Result<bool> logged_check(const char* found_by, common::Result<bool> usable) {
    if (!usable) {
        common::log_to_file(common::LogLevel::Error,
                            "WebView2 runtime check failed: " + usable.error().full());
    } else if (*usable) {
        common::log_to_file(common::LogLevel::Info, std::string("WebView2 runtime found ") + found_by);
    } else {
        common::log_to_file(common::LogLevel::Warning, "WebView2 runtime not found");
    }
    return usable;
}

}  // namespace

common::Status use_runtime_folder(const fs::path& folder) {
    return common::with_context(
        platform::set_environment_variable(kBrowserFolderVariable, common::utf8_of(folder)),
        std::string("Cannot set ") + kBrowserFolderVariable);
}

bool holds_runtime(const fs::path& folder) {
    std::error_code code;
    const auto status = fs::status(folder / kRuntimeMarker, code);
    // A status error, a missing marker, or a directory named like the marker all count as no
    // runtime.
    return !code && fs::exists(status) && !fs::is_directory(status);
}

common::Result<bool> find_adjacent_runtime() {
    const auto executable = platform::executable_path();
    // An unknown executable path means no adjacent runtime, not an error.
    if (!executable) return false;
    return find_runtime_beside(*executable);
}

common::Result<bool> find_runtime_beside(const fs::path& executable) {
    // A bare file name has no parent folder to search.
    if (!executable.has_parent_path()) return false;
    for (const char* name : kAdjacentFolders) {
        const fs::path candidate = executable.parent_path() / name;
        if (holds_runtime(candidate)) return selected(candidate);
    }
    return false;
}

bool runtime_available() { return platform::webview_runtime_available(); }

common::Result<bool> find_installed_runtime() {
    std::optional<FoundRuntime> best;
    for (const auto& root : install_roots()) consider_root(root, best);
    if (!best) return false;
    return selected(best->folder);
}

common::Result<bool> runtime_usable(const std::function<bool()>& available) {
    auto adjacent = find_adjacent_runtime();
    // An error from the adjacent check ends the decision; neither the loader nor the scan is
    // tried.
    if (!adjacent || *adjacent) return logged_check("beside the executable", std::move(adjacent));
    // The loader's answer selects nothing and leaves the environment as it was.
    if (available()) return logged_check("by the runtime's loader", true);
    return logged_check("among the installed runtimes", find_installed_runtime());
}

}  // namespace halvern::webview2
