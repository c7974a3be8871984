#pragma once

// What the console front end (--update, --apply) tells the operator or player, one line each. Texts with
// {} are fmt templates.

namespace halvern::ui::console_messages {

// Which configuration the run uses: the file's name, then the game folder.
inline constexpr const char* kUsingConfigurationFile = "Using the configuration file '{}' in '{}'.";
inline constexpr const char* kUsingEmbeddedConfiguration =
    "Using the embedded default configuration: there is no '{}' in '{}'.";

// Said by --update, and logged by the window build, when no public key is configured.
inline constexpr const char* kUnsignedUpdates =
    "Updates are not signed: without 'patching.public_key' anyone between this computer and the patch "
    "servers can replace files of the game folder.";

// The worker's statuses.
inline constexpr const char* kUpToDate = "The game is up to date.";
// Patches downloaded, patches to download, speed.
inline constexpr const char* kDownloadProgress = "Downloading: {} of {} patches done, {}";
// Patches applied, patches to apply.
inline constexpr const char* kInstallProgress = "Installing: {} of {} patches applied";
inline constexpr const char* kPatchApplied = "Applied {}.";
inline constexpr const char* kDownloadingPatch = "Downloading {}";
inline constexpr const char* kInstallingPatch = "Installing {}";
// An update replaced the launcher itself.
inline constexpr const char* kLauncherReplaced = "The launcher was updated: the new version carries on.";

// Ctrl-C: the first cancels the update, the second ends the worker.
inline constexpr const char* kCancelling = "Cancelling...";
inline constexpr const char* kQuitting = "Quitting...";

}  // namespace halvern::ui::console_messages
