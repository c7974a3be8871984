#pragma once

// The commands by which the main thread steers the patcher worker.

#include <filesystem>
#include <variant>

namespace halvern::patcher {

namespace patcher_command {
// Run an update from the patch servers.
struct StartUpdate {
    friend bool operator==(const StartUpdate&, const StartUpdate&) = default;
};
// Cancel the running update at its next check point; ignored when idle.
struct CancelUpdate {
    friend bool operator==(const CancelUpdate&, const CancelUpdate&) = default;
};
// Apply a local THOR archive chosen by the user.
struct ApplyPatch {
    std::filesystem::path path;
    friend bool operator==(const ApplyPatch&, const ApplyPatch&) = default;
};
// Delete the cache file under the update lock, after the running update if one runs.
struct ResetCache {
    friend bool operator==(const ResetCache&, const ResetCache&) = default;
};
// End the worker, cancelling a running update first.
struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace patcher_command

using PatcherCommand =
    std::variant<patcher_command::StartUpdate, patcher_command::CancelUpdate, patcher_command::ApplyPatch,
                 patcher_command::ResetCache, patcher_command::Quit>;

}  // namespace halvern::patcher
