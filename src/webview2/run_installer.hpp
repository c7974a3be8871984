#pragma once

// Running the downloaded runtime installer: machine-wide with administrator rights first, per user when
// that gives no usable runtime.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "src/common/error.hpp"
#include "src/platform/code_signature.hpp"
#include "src/platform/elevated_run.hpp"
#include "src/progress/progress_state.hpp"
#include "src/webview2/installer_trust.hpp"
#include "src/webview2/runtime_detection.hpp"

namespace halvern::webview2 {

inline constexpr const char* kInstallerArguments = "--msedgewebview --do-not-launch-msedge";
// The organisation that signs the runtime's installers, as their signing certificates name it.
inline constexpr const char* kInstallerPublisher = "Microsoft Corporation";

// The system's side of an installer run: the elevated start, the loader's answer and the signature
// check. Tests play it.
struct InstallerHost {
    std::function<std::optional<std::uint32_t>(const std::filesystem::path&, const std::string&)>
        run_elevated = platform::run_elevated;
    std::function<bool()> runtime_available = webview2::runtime_available;
    SignatureCheck verify_signature = [](const std::filesystem::path& installer) {
        return platform::verify_code_signature(installer, kInstallerPublisher);
    };
};

// Shows a full bar with the installing text, opens the installer so that it cannot change until the runs
// are over ("Cannot read the installer" with the system's error), and refuses an installer that
// check_installer_trust does not accept (with `pinned_sha256`, the configuration's digest for it; without,
// a signature of kInstallerPublisher). Then runs the installer elevated
// ("--system-level") and, unless that ended with 0 and a runtime is now usable (an installed one is then
// selected), runs it again per user ("--user-level") without elevation and waits for it. Its exit code is not
// examined: the caller checks for a runtime afterwards. Error: "Cannot start the installer" (the system's
// error as cause) when it cannot be started or waited for. Runs on a worker thread.
common::Status run_installer(const std::filesystem::path& installer, progress::ProgressState& state,
                             const std::optional<std::string>& pinned_sha256, const InstallerHost& host = {});

}  // namespace halvern::webview2
