#pragma once

// The patcher worker: a command loop on the worker thread that runs updates from the patch servers and
// applies patch files picked by hand, reporting everything as UiEvent values.

#include <filesystem>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/patcher/cancellation/command_channel.hpp"
#include "src/patcher/core/patch_download.hpp"
#include "src/patcher/core/reactor.hpp"
#include "src/ui/ui_event_sink.hpp"

namespace halvern::patcher {

// Runs on the worker thread until Quit arrives or every command sender is gone. Updates run one at a
// time; a Quit consumed during an update ends the worker once the update has wound down.
void patcher_worker_main(config::PatcherConfiguration configuration, ui::UiEventSink& events,
                         CommandReceiver commands);

// One update: server choice, patch list, downloads into a fresh temporary folder (removed whatever the
// outcome), then the patches applied in index order with the cache advanced after each.
common::Status update_game(Reactor& reactor, const config::PatcherConfiguration& configuration,
                           ui::UiEventSink& events, CommandReceiver& commands);

// Applies one local patch file under the update lock; reports PatchApplied or Error itself.
void apply_patch_manually(const std::filesystem::path& archive, ui::UiEventSink& events,
                          const config::PatcherConfiguration& configuration);

}  // namespace halvern::patcher
