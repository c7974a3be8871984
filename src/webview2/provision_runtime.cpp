/*
 * ensure_runtime asks runtime_usable and, only when no runtime is found, calls provision_runtime.
 * That function checks auto_install, shows the notice, downloads on one worker thread, runs the
 * installer on another, deletes the installer and looks for a runtime again. Each phase has its
 * own ProgressState, which the worker writes and the main thread's progress window reads. The host
 * supplies the system calls.
 */
#include "src/webview2/provision_runtime.hpp"

#include <fmt/format.h>

#include <future>
#include <system_error>

#include "src/common/ignore.hpp"
#include "src/common/log_file.hpp"
#include "src/progress/wait_with_progress.hpp"
#include "src/webview2/download_runtime.hpp"
#include "src/webview2/provisioning_messages.hpp"
#include "src/webview2/runtime_detection.hpp"
#include "src/webview2/runtime_version.hpp"

namespace halvern::webview2 {
namespace fs = std::filesystem;

namespace {

// Runs `work` on a worker thread of its own while the main thread shows a progress window for `state`,
// and hands back its result once the worker has ended.
template <typename Work>
auto run_phase(const std::string& title, const std::string& first_text, progress::ProgressState& state,
               Work work) -> decltype(work()) {
    std::future<decltype(work())> worker;
    try {
        // With launch::async, a thread that cannot be started throws system_error. That is turned
        // into a failure of the work's own result type, so callers handle it like any other
        // failure.
        worker = std::async(std::launch::async, std::move(work));
    } catch (const std::system_error& e) {
        return common::fail(common::Error(e.what()).context("Cannot start a worker thread"));
    }
    // A zero wait polls the future without blocking the main thread.
    progress::wait_with_progress(title, first_text, state, [&] {
        return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    return worker.get();
}

Architecture system_architecture(const ProvisioningHost& host) {
    // is_64bit_system may give no answer; only a known true selects X64, and an unknown falls back
    // to X86.
    return host.is_64bit_system() == true ? Architecture::X64 : Architecture::X86;
}

common::Result<bool> runtime_found_again(const ProvisioningHost& host) {
    // The loader's answer comes first. Otherwise the install roots are scanned, which also selects
    // the folder found.
    if (host.installer.runtime_available()) return true;
    return find_installed_runtime();
}

}  // namespace

common::Status provision_runtime(const config::PatcherConfiguration& configuration,
                                 const ProvisioningHost& host) {
    if (!configuration.webview2.auto_install) {
        return common::fail(fmt::format("Microsoft WebView2 Runtime {} is not installed", RUNTIME_VERSION));
    }
    const std::string& title = configuration.window.title;
    common::log_to_file(common::LogLevel::Info, "Obtaining WebView2 Runtime");
    host.show_notice(title, provisioning_messages::kNotice);
    const Architecture architecture = system_architecture(host);
    const ConfiguredInstaller configured = configured_installer(configuration.webview2, architecture);

    progress::ProgressState download_state(provisioning_messages::kPreparingDownload);
    // The lambda captures by reference. This is valid because run_phase does not return before the
    // worker has ended.
    auto installer = run_phase(title, provisioning_messages::kPreparingDownload, download_state, [&] {
        return download_runtime(architecture, configured, download_state, host.download_service);
    });
    if (!installer)
        return common::fail(std::move(installer.error()).context("Failed to download WebView2 Runtime"));

    progress::ProgressState install_state(provisioning_messages::kInstalling);
    auto installed = run_phase(title, provisioning_messages::kInstalling, install_state, [&] {
        return run_installer(*installer, install_state, configured.sha256, host.installer);
    });
    std::error_code code;
    // The installer is removed whatever the outcome of the install, and the error_code overload
    // keeps a failed removal from throwing.
    fs::remove(*installer, code);
    common::ignore(code, "the installer is left behind");
    if (!installed)
        return common::fail(std::move(installed.error()).context("Failed to install WebView2 Runtime"));

    // A scan error propagates as an error. Only a clean false means the install did not take.
    auto found = TRY(runtime_found_again(host));
    if (!found)
        return common::fail("WebView2 Runtime installation did not complete. Please run the launcher again");
    common::log_to_file(common::LogLevel::Info, "WebView2 Runtime installed");
    return {};
}

common::Status ensure_runtime(const config::PatcherConfiguration& configuration,
                              const ProvisioningHost& host) {
    auto usable = TRY(runtime_usable(host.installer.runtime_available));
    if (usable) return {};
    return provision_runtime(configuration, host);
}

}  // namespace halvern::webview2
