/*
 * Installs the WebView2 runtime, first with an elevated system-level run and then, if that leaves
 * no usable runtime, with a per-user run. The progress is set to full with the installing text
 * before either run.
 */
#include "src/progress/run_installer.hpp"

#include <fmt/format.h>

#include "src/platform/child_process.hpp"

namespace halvern::progress {
namespace {

bool elevated_run_gave_runtime(const std::filesystem::path& installer, const InstallerHost& host) {
    const auto exit_code =
        host.run_elevated(installer, fmt::format("{} --system-level", kInstallerArguments));
    // A zero exit code alone is not enough: the runtime must also be found, either by the host's
    // check or by find_installed_runtime.
    if (exit_code != 0u) return false;
    if (host.runtime_available()) return true;
    const auto installed = webview2::find_installed_runtime();
    return installed && *installed;
}

common::Status run_per_user(const std::filesystem::path& installer) {
    auto process = TRY(
        common::with_context(platform::ChildProcess::start(
                                 installer, {"--msedgewebview", "--do-not-launch-msedge", "--user-level"}),
                             "Cannot start the installer"));
    process.wait();
    // The per-user run's exit code is not examined; only a failure to start it is reported.
    return {};
}

}  // namespace

common::Status run_installer(const std::filesystem::path& installer, ProgressState& state,
                             const InstallerHost& host) {
    state.update(1000, kInstallingText);
    if (elevated_run_gave_runtime(installer, host)) return {};
    return run_per_user(installer);
}

}  // namespace halvern::progress
