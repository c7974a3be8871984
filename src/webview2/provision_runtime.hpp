#pragma once

// Obtaining a web view runtime where none is usable: the user is told, the installer is downloaded and
// run (each on a worker thread while the main thread shows progress), and the runtime is looked for again.

#include <functional>
#include <optional>
#include <string>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/platform/notice.hpp"
#include "src/platform/system_architecture.hpp"
#include "src/webview2/download_info.hpp"
#include "src/webview2/run_installer.hpp"

namespace halvern::webview2 {

// The system's side of provisioning; tests play it.
struct ProvisioningHost {
    std::function<void(const std::string& caption, const std::string& text)> show_notice =
        platform::show_notice;
    std::function<std::optional<bool>()> is_64bit_system = platform::is_64bit_system;
    InstallerHost installer;
    std::string download_service{kDownloadServiceOrigin};
};

// With `webview2.auto_install` off fails at once with "Microsoft WebView2 Runtime 109.0.1518.140 is not
// installed". Otherwise shows the notice, downloads the installer for the system's architecture, runs it,
// deletes it whatever happened, and succeeds when a runtime is usable afterwards. Main thread only.
common::Status provision_runtime(const config::PatcherConfiguration& configuration,
                                 const ProvisioningHost& host = {});

// The start-up step: nothing to do when the start-up decision finds a usable runtime, provision_runtime
// otherwise. Runs after the configuration is loaded, before any window exists. Main thread only.
common::Status ensure_runtime(const config::PatcherConfiguration& configuration,
                              const ProvisioningHost& host = {});

}  // namespace halvern::webview2
