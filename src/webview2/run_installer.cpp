/*
 * Runs the downloaded installer once its trust is established. The file is held open so that it
 * cannot change between the check and the runs. An elevated system-level run comes first, and a
 * per-user run follows when that one fails or leaves no runtime.
 */
#include "src/webview2/run_installer.hpp"

#include <fmt/format.h>

#include "src/platform/child_process.hpp"
#include "src/platform/file.hpp"
#include "src/webview2/provisioning_messages.hpp"

namespace halvern::webview2 {
namespace {

bool elevated_run_gave_runtime(const std::filesystem::path& installer, const InstallerHost& host) {
    const auto exit_code =
        host.run_elevated(installer, fmt::format("{} --system-level", kInstallerArguments));
    // An empty optional also differs from 0u, so an elevated run that gave no exit code counts as
    // failed.
    if (exit_code != 0u) return false;
    if (host.runtime_available()) return true;
    // An error while scanning counts as no runtime and leads to the per-user run.
    const auto installed = find_installed_runtime();
    return installed && *installed;
}

common::Status run_per_user(const std::filesystem::path& installer) {
    auto started = platform::ChildProcess::start(
        installer, {"--msedgewebview", "--do-not-launch-msedge", "--user-level"});
    // wait runs only when the start succeeded; either error becomes the cause of "Cannot start the
    // installer".
    auto ended = started.and_then([](platform::ChildProcess& process) { return process.wait(); });
    if (!ended) return common::fail(std::move(ended.error()).context("Cannot start the installer"));
    return {};
}

}  // namespace

common::Status run_installer(const std::filesystem::path& installer, progress::ProgressState& state,
                             const std::optional<std::string>& pinned_sha256, const InstallerHost& host) {
    state.update(1000, webview2::provisioning_messages::kInstalling);
    // Held from before the check until the runs are over, so the file that runs is the file checked.
    const auto held =
        TRY(common::with_context(platform::UnchangingFile::open(installer), "Cannot read the installer"));
    TRY(check_installer_trust(installer, pinned_sha256, host.verify_signature));
    if (elevated_run_gave_runtime(installer, host)) return {};
    return run_per_user(installer);
}

}  // namespace halvern::webview2
