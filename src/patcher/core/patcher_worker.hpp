#pragma once

// The patcher worker: a command loop on the worker thread that runs updates from the patch servers and
// applies patch files picked by hand, reporting everything as UiEvent values.

#include <filesystem>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/config/launcher_paths.hpp"
#include "src/events/ui_event_sink.hpp"
#include "src/patcher/apply/running_launcher.hpp"
#include "src/patcher/commands/command_channel.hpp"
#include "src/patcher/core/patch_download.hpp"
#include "src/patcher/transport/reactor.hpp"

namespace halvern::patcher {

// Runs on the worker thread until Quit arrives or every command sender is gone. Updates run one at a
// time; a Quit consumed during an update ends the worker once the update has wound down, and a ResetCache
// consumed during one deletes the cache after it. An update that succeeded after replacing the launcher's
// own file (`paths.executable_file`) posts LauncherReplaced last and ends the worker.
void patcher_worker_main(config::PatcherConfiguration configuration, config::LauncherPaths paths,
                         events::UiEventSink& events, CommandReceiver commands, DownloadRetry retry = {});

// One update: server choice, patch list, downloads into the launcher's download folder (a patch the chosen
// server fails is fetched from the others in turn), then the patches applied in list order (index, then
// position in the list) with the cache advanced after each. The download folder is removed once every
// patch is applied; after a failure or a cancellation it stays, and the next update takes up its files. With
// patching.public_key, only a signed list whose sequence is not below the one accepted last counts, and its
// sequence is kept beside the cache. A loose file that names the running `launcher`'s file replaces it (see
// RunningLauncher).
common::Status update_game(transport::Reactor& reactor, const config::PatcherConfiguration& configuration,
                           const config::LauncherPaths& paths, events::UiEventSink& events,
                           CommandReceiver& commands, RunningLauncher* launcher = nullptr,
                           const DownloadRetry& retry = {});

// Applies one local patch file under the update lock; reports PatchApplied or Error itself.
void apply_patch_manually(const std::filesystem::path& archive, events::UiEventSink& events,
                          const config::PatcherConfiguration& configuration,
                          const config::LauncherPaths& paths, RunningLauncher* launcher = nullptr);

}  // namespace halvern::patcher
