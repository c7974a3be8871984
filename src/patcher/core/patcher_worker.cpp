#include "src/patcher/core/patcher_worker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <tuple>

#include "archive/thor/integrity.hpp"
#include "src/common/ignore.hpp"
#include "src/common/overloaded.hpp"
#include "src/common/utf8_path.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "src/patcher/cache/patcher_cache.hpp"
#include "src/patcher/commands/cancellation.hpp"
#include "src/patcher/core/first_of.hpp"
#include "src/patcher/core/install_patch.hpp"
#include "src/patcher/core/patch_server.hpp"
#include "src/patcher/core/update_lock.hpp"
#include "src/patcher/core/update_log.hpp"

namespace halvern::patcher {

namespace fs = std::filesystem;
namespace status = events::patching_status;

namespace {

// How a stage's failure ends the update: under the stage's context; a cancellation is no failure of the
// stage and ends the update as it is.
template <typename T>
common::Result<T> in_stage(common::Result<T> result, std::string stage_failed) {
    if (result || result.error().kind() == common::Error::Kind::Canceled) return result;
    return common::with_context(std::move(result), std::move(stage_failed));
}

// The entries after the cached index, when the list still holds that index; otherwise all of them.
std::vector<PatchListEntry> entries_to_download(std::vector<PatchListEntry> list,
                                                const fs::path& cache_file) {
    const auto cache = read_cache(cache_file);
    if (!cache) return list;
    const auto cached = cache->last_patch_index;
    const bool listed = std::any_of(list.begin(), list.end(),
                                    [&](const PatchListEntry& entry) { return entry.index == cached; });
    if (!listed) return list;
    std::erase_if(list, [&](const PatchListEntry& entry) { return entry.index <= cached; });
    return list;
}

// What patch lists must satisfy when a key is configured: its signature, and a sequence number not below
// the one accepted last. A key or a recorded sequence that cannot be read stops every update: falling back
// to unsigned lists, or to any old one, would drop the protection the key was set for.
common::Result<std::optional<ListTrust>> list_trust_of(const config::PatchingConfiguration& patching,
                                                       const fs::path& sequence_file) {
    if (!patching.public_key) return std::nullopt;
    auto key =
        TRY(with_context(crypto::parse_public_key(*patching.public_key), "Failed to parse 'public_key'"));
    const auto accepted = TRY(with_context(read_list_sequence(sequence_file),
                                           "Failed to read '" + common::utf8_of(sequence_file) + "'"));
    return ListTrust{key, accepted.value_or(0)};
}

// Remembers a signed list's sequence once it is higher than the one accepted before, so that no older
// list is taken again, even after the cache is reset.
common::Status record_list_sequence(const std::optional<ListTrust>& trust,
                                    const std::optional<std::uint64_t>& sequence,
                                    const fs::path& sequence_file) {
    if (!trust || !sequence || *sequence <= trust->lowest_sequence) return {};
    return with_context(write_list_sequence(sequence_file, *sequence),
                        "Failed to record the patch list's sequence number");
}

// The servers a patch is fetched from once the chosen one has failed it: the others, in configuration order.
std::vector<config::PatchServerInfo> other_servers(const config::WebConfiguration& web,
                                                   const config::PatchServerInfo& chosen) {
    std::vector<config::PatchServerInfo> others;
    std::copy_if(web.patch_servers.begin(), web.patch_servers.end(), std::back_inserter(others),
                 [&](const config::PatchServerInfo& server) { return !(server == chosen); });
    return others;
}

common::Result<std::vector<DownloadedPatch>> download_or_cancel(
    transport::Reactor& reactor, const transport::Url& base, std::vector<PatchListEntry> entries,
    const fs::path& folder, events::UiEventSink& events, const config::PatcherConfiguration& configuration,
    CommandReceiver& commands, const config::PatchServerInfo& chosen, const DownloadRetry& retry) {
    DownloadOptions options;
    options.signed_list = configuration.patching.public_key.has_value();
    options.server_name = chosen.name;
    options.other_servers = other_servers(configuration.web, chosen);
    options.retry = retry;
    if (configuration.patching.check_integrity)
        options.verify_integrity = [](const fs::path& patch) {
            return archive::thor::check_integrity(patch);
        };
    PatchDownload download(reactor, base, std::move(entries), folder, events, std::move(options));
    CancellationWait cancellation = wait_for_cancellation(commands);
    auto winner =
        reactor.run_until(first_of([&] { return download.poll(); }, [&] { return cancellation.poll(); }));
    if (winner.index() == 1) return common::fail(std::get<1>(std::move(winner)));
    return std::get<0>(std::move(winner));
}

// Applies the downloaded patches in list order (index, then position in the list), writing the cache after
// each; stops at the first failure or cancellation, leaving the patches before it applied.
common::Status install_patches(const std::vector<DownloadedPatch>& patches,
                               const config::LauncherPaths& paths, events::UiEventSink& events,
                               const ApplyOptions& options, CommandReceiver& commands) {
    const auto total = static_cast<std::uint32_t>(patches.size());
    events.post_status(status::Installing{0, total});
    for (std::uint32_t i = 0; i < total; ++i) {
        const auto& patch = patches[i];
        TRY(check_for_cancellation(commands));
        events.post_status(status::CurrentPatch{patch.name, true});
        if (auto installed = install_patch(paths.game_folder, patch, paths.cache_file, options); !installed) {
            return common::fail(
                fmt::format("Failed to apply patch '{}': {}.", patch.name, installed.error().full()));
        }
        events.post_status(status::Installing{i + 1, total});
    }
    return {};
}

// Runs `work` holding the update lock, with patching reported in progress meanwhile, and posts the
// status `work` returns, or `done` when it succeeds; a lock that cannot be taken is reported instead.
// Whether `work` succeeded.
bool run_with_update_lock(const config::LauncherPaths& paths, events::UiEventSink& events,
                          const events::PatchingStatus& done, const std::function<common::Status()>& work) {
    auto lock = paths.lock_file.and_then(take_update_lock);
    if (!lock) {
        events.post_status(status::Error{lock.error().context("Failed to take the update lock")});
        log_failure("Patching", lock.error().context("Failed to take the update lock"));
        return false;
    }
    events.post(events::ui_event::PatchingInProgress{true});
    const auto outcome = work();
    events.post_status(outcome ? done : events::PatchingStatus(status::Error{outcome.error()}));
    release_update_lock(*lock);
    events.post(events::ui_event::PatchingInProgress{false});
    return outcome.has_value();
}

// Runs one update. When it succeeded after a patch replaced the launcher's file, the lock is released and
// the launcher is told to hand over to its new executable; the worker then ends. Whether it goes on.
bool run_update(transport::Reactor& reactor, const config::PatcherConfiguration& configuration,
                const config::LauncherPaths& paths, events::UiEventSink& events, CommandReceiver& commands,
                RunningLauncher& launcher, const DownloadRetry& retry) {
    const bool updated = run_with_update_lock(paths, events, status::Ready{}, [&] {
        return log_outcome("Update",
                           update_game(reactor, configuration, paths, events, commands, &launcher, retry));
    });
    if (updated && launcher.restart_due()) {
        events.post(events::ui_event::LauncherReplaced{});
        return false;
    }
    return !commands.quit_received();
}

// The download folder, made when missing. Touched only under the update lock, so no other launcher of
// this name uses it meanwhile.
common::Result<fs::path> download_folder(const config::LauncherPaths& paths) {
    std::error_code error;
    fs::create_directories(paths.download_folder, error);
    if (error) return common::fail(common::system_error(error));
    return paths.download_folder;
}

// Once every patch is in, nothing of the downloads is needed again.
void remove_download_folder(const config::LauncherPaths& paths) {
    std::error_code error;
    fs::remove_all(paths.download_folder, error);
    common::ignore(error, "the download folder is left behind until the next update that succeeds");
}

// Deletes the cache file holding the update lock, so that no update of a launcher of the same name
// writes it meanwhile; while another one holds the lock, the cache is left as it is. The signed list's
// sequence file beside it stays, so that a reset cannot make an older list acceptable again.
void reset_cache_under_lock(const config::LauncherPaths& paths) {
    auto lock = paths.lock_file.and_then(take_update_lock);
    if (!lock) {
        common::ignore(lock, "the cache is not reset while another update holds the lock");
        return;
    }
    reset_cache(paths.cache_file);
    release_update_lock(*lock);
}

}  // namespace

common::Status update_game(transport::Reactor& reactor, const config::PatcherConfiguration& configuration,
                           const config::LauncherPaths& paths, events::UiEventSink& events,
                           CommandReceiver& commands, RunningLauncher* launcher, const DownloadRetry& retry) {
    const fs::path sequence_file = list_sequence_file(paths.cache_file);
    const auto trust = TRY(list_trust_of(configuration.patching, sequence_file));
    auto selection = TRY(select_patch_server(reactor, configuration.web, commands, trust));
    TRY(record_list_sequence(trust, selection.list_sequence, sequence_file));

    auto entries = entries_to_download(std::move(selection.patch_list), paths.cache_file);
    log_patches_to_download(entries);

    const auto base = TRY(
        with_context(transport::Url::parse(selection.patch_base_url.text()), "Failed to parse 'patch_url'"));

    const auto folder = TRY(with_context(download_folder(paths), "Failed to create temporary directory"));

    events.post_status(status::Downloading{0, static_cast<std::uint32_t>(entries.size()), 0});
    auto downloaded = TRY(in_stage(download_or_cancel(reactor, base, std::move(entries), folder, events,
                                                      configuration, commands, selection.server, retry),
                                   "Failed to download patches"));
    // Downloads finish in any order; the game data must not depend on it.
    std::sort(downloaded.begin(), downloaded.end(), [](const DownloadedPatch& a, const DownloadedPatch& b) {
        return std::tie(a.index, a.list_position) < std::tie(b.index, b.list_position);
    });

    TRY(in_stage(
        install_patches(downloaded, paths, events, apply_options_of(configuration, launcher), commands),
        "Failed to apply patches"));
    remove_download_folder(paths);
    return {};
}

void apply_patch_manually(const fs::path& archive, events::UiEventSink& events,
                          const config::PatcherConfiguration& configuration,
                          const config::LauncherPaths& paths, RunningLauncher* launcher) {
    const std::string name = archive.has_filename() ? common::utf8_of(archive.filename()) : std::string();
    // Its outcome is reported as the status; a launcher it replaced restarts after the next update.
    run_with_update_lock(paths, events, status::PatchApplied{name}, [&] {
        return log_outcome(
            fmt::format("Applying the patch file '{}'", common::utf8_of(archive)),
            apply_patch(paths.game_folder, archive, apply_options_of(configuration, launcher)));
    });
}

void patcher_worker_main(config::PatcherConfiguration configuration, config::LauncherPaths paths,
                         events::UiEventSink& events, CommandReceiver commands, DownloadRetry retry) {
    transport::Reactor reactor({}, configuration.patching.max_download_rate.value_or(0));
    RunningLauncher launcher(paths.executable_file);
    commands.set_waker(reactor.waker());
    while (true) {
        const auto received = reactor.run_until([&] { return poll_receive(commands); });
        if (std::holds_alternative<ChannelClosed>(received)) break;
        const bool keep_going = std::visit(
            common::Overloaded{
                [](const patcher_command::Quit&) { return false; },
                [](const patcher_command::CancelUpdate&) { return true; },
                [&](const patcher_command::ApplyPatch& command) {
                    apply_patch_manually(command.path, events, configuration, paths, &launcher);
                    return true;
                },
                [&](const patcher_command::ResetCache&) {
                    reset_cache_under_lock(paths);
                    return true;
                },
                [&](const patcher_command::StartUpdate&) {
                    return run_update(reactor, configuration, paths, events, commands, launcher, retry);
                },
            },
            std::get<PatcherCommand>(received));
        if (commands.take_deferred_reset_cache()) reset_cache_under_lock(paths);
        if (!keep_going) break;
    }
    commands.set_waker({});
}

}  // namespace halvern::patcher
