#include "src/patcher/core/patcher_worker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "src/common/log_file.hpp"
#include "src/config/launcher_paths.hpp"
#include "src/config/load_configuration.hpp"
#include "src/crypto/ed25519.hpp"
#include "src/patcher/cache/patcher_cache.hpp"
#include "src/patcher/core/update_lock.hpp"
#include "src/patcher/transport/url.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
namespace status = events::patching_status;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using events::UiEvent;
using testing::Contents;
using testing::PatchContents;

UiEvent in_progress(bool value) { return events::ui_event::PatchingInProgress{value}; }
UiEvent status_event(events::PatchingStatus value) { return events::ui_event::Status{std::move(value)}; }

// The operator's side: a patch list and patch files on a local server. A patch can be held back until
// the test lets it go, to cancel while it downloads.
class PatchServer {
public:
    PatchServer() {
        http_.routes().Get("/plist.txt", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content(plist_, content_type_.c_str());
        });
        http_.routes().Get("/plist.txt.sig", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            if (signature_.empty()) {
                response.status = 404;
                return;
            }
            response.set_content(signature_, "text/plain");
        });
        const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
            const std::string name = request.matches[1];
            std::unique_lock lock(mutex_);
            // Only the download waits: the server's probe of the first patch is answered at once.
            released_.wait(lock, [&] { return request.method == "HEAD" || name != held_back_; });
            if (const auto earlier = served_after_.find(name);
                earlier != served_after_.end() && request.method == "GET") {
                released_.wait(lock, [&] { return served_.contains(earlier->second); });
                // Time for the launcher to finish the earlier download before this one arrives.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                lock.lock();
            }
            const auto file = files_.find(name);
            if (file == files_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(file->second, "application/octet-stream");
            if (request.method == "GET") served_.insert(name);
            released_.notify_all();
        };
        http_.routes().Get("/data/(.*)", serve);  // HEAD is answered by the same handler
        http_.start();
    }
    ~PatchServer() {
        release();
        http_.stop();
    }

    void set_plist(std::string plist) {
        std::lock_guard lock(mutex_);
        plist_ = std::move(plist);
    }
    void set_signature(std::string signature) {
        std::lock_guard lock(mutex_);
        signature_ = std::move(signature);
    }
    void set_content_type(std::string content_type) {
        std::lock_guard lock(mutex_);
        content_type_ = std::move(content_type);
    }
    // Answers the download of `later` only after that of `earlier` was answered.
    void serve_after(const std::string& later, const std::string& earlier) {
        std::lock_guard lock(mutex_);
        served_after_[later] = earlier;
    }
    void add_patch(const std::string& name, const PatchContents& patch, const fs::path& scratch) {
        testing::write_thor(scratch / name, patch);
        add_file(name, read_file(scratch / name));
    }
    void add_file(const std::string& name, std::string bytes) {
        std::lock_guard lock(mutex_);
        files_[name] = std::move(bytes);
    }
    void hold_back(const std::string& name) {
        std::lock_guard lock(mutex_);
        held_back_ = name;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_back_.clear();
        }
        released_.notify_all();
    }
    config::PatchServerInfo info() const { return {"main", http_.url("/plist.txt"), http_.url("/data/")}; }

private:
    testing::LocalHttpServer http_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::string plist_;
    std::string content_type_ = "text/plain";
    std::string signature_;
    std::map<std::string, std::string> files_;
    std::string held_back_;
    std::map<std::string, std::string> served_after_;
    std::set<std::string> served_;
};

// Patches are tried twice per server, with a short pause between.
constexpr DownloadRetry kQuickRetry{2, std::chrono::milliseconds(10)};

// A worker thread for a game folder, its command sender, and the events it posts.
class Worker {
public:
    Worker(config::PatcherConfiguration configuration, config::LauncherPaths paths) {
        auto [sender, receiver] = make_command_channel();
        sender_.emplace(std::move(sender));
        thread_ = std::thread([this, configuration = std::move(configuration), paths = std::move(paths),
                               receiver = std::move(receiver)]() mutable {
            patcher_worker_main(std::move(configuration), std::move(paths), events_, std::move(receiver),
                                kQuickRetry);
        });
    }
    ~Worker() {
        sender_.reset();  // a closed channel ends the worker
        join();
    }

    void send(PatcherCommand command) { sender_->send(std::move(command)); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    // Events up to and including the one `last` accepts.
    template <class Last>
    std::vector<UiEvent> events_until(Last last) {
        std::vector<UiEvent> seen;
        while (auto event = events_.next()) {
            seen.push_back(*event);
            if (last(*event)) break;
        }
        return seen;
    }
    std::vector<UiEvent> events_until_idle() {
        return events_until([](const UiEvent& event) { return event == in_progress(false); });
    }
    std::optional<UiEvent> next_event_now() { return events_.try_next(); }

private:
    events::UiEventQueue events_;
    std::optional<CommandSender> sender_;
    std::thread thread_;
};

// What the page shows after the downloads: installation, then the outcome.
std::vector<UiEvent> after_downloads(const std::vector<UiEvent>& events) {
    std::vector<UiEvent> tail;
    bool installing = false;
    for (const auto& event : events) {
        const auto* reported = std::get_if<events::ui_event::Status>(&event);
        installing = installing || (reported && std::holds_alternative<status::Installing>(reported->status));
        if (installing) tail.push_back(event);
    }
    return tail;
}

UiEvent download_started(const std::string& name) { return status_event(status::CurrentPatch{name, false}); }

std::vector<UiEvent> ended_with(common::Error error) {
    return {status_event(status::Error{std::move(error)}), in_progress(false)};
}

// Starts an update and waits until the download of `name` has begun.
void start_update_until_download_of(Worker& worker, const std::string& name) {
    worker.send(patcher_command::StartUpdate{});
    worker.events_until([&name](const UiEvent& event) { return event == download_started(name); });
}

std::vector<UiEvent> last_two(const std::vector<UiEvent>& events) {
    return events.size() < 2 ? events : std::vector<UiEvent>(events.end() - 2, events.end());
}

// A game folder with its launcher's paths, the operator's server, and a configuration pointing at it.
class UpdateEnvironment {
public:
    UpdateEnvironment() {
        configuration = *config::parse_configuration(config::embedded_configuration_text());
        configuration.web.patch_servers = {server.info()};
    }

    std::vector<UiEvent> run_update(Worker& worker) {
        worker.send(patcher_command::StartUpdate{});
        return worker.events_until_idle();
    }
    std::vector<UiEvent> run_update() {
        Worker worker(configuration, paths);
        return run_update(worker);
    }
    void add_patch(const std::string& name, const PatchContents& patch) {
        server.add_patch(name, patch, scratch_.path());
    }
    // A patch whose first entry's stored bytes no longer match its integrity list.
    void add_corrupt_patch(const std::string& name) {
        add_patch(name, {{{"a.txt", std::string(200, 'a') + "unique"}}});
        const auto entry = archive::thor::ThorArchive::open(scratch_ / name)->get_entry("a.txt").value();
        std::string bytes = read_file(scratch_ / name);
        bytes[entry.offset + entry.size_compressed / 2] ^= 0x55;
        server.add_file(name, bytes);
    }

    std::optional<std::uint32_t> cached_index() const {
        const auto cache = read_cache(paths.cache_file);
        return cache ? std::optional(cache->last_patch_index) : std::nullopt;
    }
    Contents game_archive() const { return testing::read_grf(game_.path() / "data.grf"); }
    // Nothing but the downloads, which stay after a failure.
    bool game_folder_empty() const {
        return std::all_of(
            fs::directory_iterator(game_.path()), fs::directory_iterator(),
            [this](const fs::directory_entry& entry) { return entry.path() == paths.download_folder; });
    }
    fs::path game_file(const std::string& name) const { return game_.path() / name; }
    fs::path scratch_file(const std::string& name) const { return scratch_ / name; }

private:
    // Made before the paths that lie in them.
    ScratchFolder game_;
    ScratchFolder scratch_;

public:
    PatchServer server;
    config::PatcherConfiguration configuration;
    config::LauncherPaths paths =
        config::launcher_paths("patcher_worker_tests", game_.path(), scratch_.path());
};

TEST(PatcherWorker, UpdateDownloadsAndAppliesInIndexOrderAndAdvancesTheCache) {
    UpdateEnvironment env;
    env.add_patch("1.thor", {{{"a.txt", "one"}}});
    env.add_patch("2.thor", {{{"a.txt", "two"}, {"b.txt", "bee"}}});
    env.add_patch("10.thor", {{{"c.txt", "sea"}}, {"b.txt"}});
    env.server.set_plist("// patches\n10 10.thor\n1 1.thor\n2 2.thor\n");

    const auto events = env.run_update();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], in_progress(true));
    EXPECT_EQ(events[1], status_event(status::Downloading{0, 3, 0}));
    for (const char* name : {"1.thor", "2.thor", "10.thor"}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), download_started(name)), 1) << name;
    }
    EXPECT_EQ(
        after_downloads(events),
        (std::vector<UiEvent>{
            status_event(status::Installing{0, 3}), status_event(status::CurrentPatch{"1.thor", true}),
            status_event(status::Installing{1, 3}), status_event(status::CurrentPatch{"2.thor", true}),
            status_event(status::Installing{2, 3}), status_event(status::CurrentPatch{"10.thor", true}),
            status_event(status::Installing{3, 3}), status_event(status::Ready{}), in_progress(false)}));
    EXPECT_EQ(env.game_archive(), (Contents{{"a.txt", "two"}, {"c.txt", "sea"}}));
    EXPECT_EQ(read_file(env.paths.cache_file), "{\"last_patch_index\":10}");
    EXPECT_FALSE(fs::exists(env.paths.download_folder));

    // Nothing new: the whole sequence still runs, with nothing to do, and the cache stays.
    EXPECT_EQ(env.run_update(),
              (std::vector<UiEvent>{in_progress(true), status_event(status::Downloading{0, 0, 0}),
                                    status_event(status::Installing{0, 0}), status_event(status::Ready{}),
                                    in_progress(false)}));
    EXPECT_EQ(env.cached_index(), 10u);
}

// An update that replaces the launcher's own file says so last, after the lock is released, and ends the
// worker, so that the front end hands over to the new file; the next update finds nothing to replace.
TEST(PatcherWorker, AnUpdateThatReplacesTheLauncherSaysSoLastAndEndsTheWorker) {
    UpdateEnvironment env;
    env.paths.executable_file = env.game_file("Halvern_Launcher");
    archive::testing::write_file(env.paths.executable_file, "the old launcher");
    env.add_patch("1.thor", {{{"a.txt", "one"}}});
    env.add_patch("2.thor", {.files = {{"Halvern_Launcher", "the new launcher"}}, .merge = false});
    env.server.set_plist("1 1.thor\n2 2.thor\n");
    const UiEvent replaced = events::ui_event::LauncherReplaced{};
    {
        Worker worker(env.configuration, env.paths);
        worker.send(patcher_command::StartUpdate{});
        const auto events = worker.events_until([&](const UiEvent& event) { return event == replaced; });
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(std::vector<UiEvent>(events.end() - 3, events.end()),
                  (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false), replaced}));
        worker.join();  // the worker ends by itself; its command channel is still open
    }
    EXPECT_EQ(read_file(env.paths.executable_file), "the new launcher");
    EXPECT_EQ(read_file(set_aside_path_of(env.paths.executable_file)), "the old launcher");
    EXPECT_EQ(env.cached_index(), 2u);

    Worker next(env.configuration, env.paths);
    EXPECT_EQ(last_two(env.run_update(next)),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    next.send(patcher_command::Quit{});
    next.join();
    EXPECT_EQ(next.next_event_now(), std::nullopt);
}

// The log tells support which server served the update, why another did not, and each patch with its
// size, downloaded and applied.
TEST(PatcherWorker, TheLogNamesTheServersAndEachPatchWithItsSize) {
    const ScratchFolder logs;
    const auto log = common::open_log_file({logs.path()}, "patcher_worker_tests.log");
    ASSERT_TRUE(log) << log.error().full();
    testing::LocalHttpServer without_list;
    without_list.start();
    UpdateEnvironment env;
    env.configuration.web.patch_servers = {
        {"backup", without_list.url("/plist.txt"), without_list.url("/data/")}, env.server.info()};
    env.add_patch("1.thor", {{{"a.txt", "one"}}});
    env.add_patch("2.thor", {{{"b.txt", std::string(5000, 'b')}}});
    env.server.set_plist("1 1.thor\n2 2.thor\n");
    EXPECT_EQ(last_two(env.run_update()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));

    const std::string text = read_file((*log)->path());
    const auto logged = [&text](const std::string& part) { return text.find(part) != std::string::npos; };
    EXPECT_TRUE(logged("Patch server 'backup' (" + transport::address_for_log(without_list.url("/")) +
                       ") not used: Failed to retrieve the patch list: Patch list file not found on the "
                       "remote server"))
        << text;
    EXPECT_TRUE(logged("Patch server 'main' (" + transport::address_for_log(env.server.info().plist_url) +
                       ") chosen: its list holds 2 patches"))
        << text;
    EXPECT_TRUE(logged("2 patches to download: 1 1.thor, 2 2.thor")) << text;
    for (const char* name : {"1.thor", "2.thor"}) {
        const auto size = fs::file_size(env.scratch_file(name));
        EXPECT_TRUE(logged(fmt::format("Downloaded '{}' ({} bytes, ", name, size))) << name << "\n" << text;
        EXPECT_TRUE(logged(fmt::format("Applied '{}' (index {}, {} bytes, ", name, name[0], size)))
            << name << "\n"
            << text;
    }
    EXPECT_TRUE(logged("Update: done")) << text;
}

TEST(PatcherWorker, RenumberedListCountsWhollyAsNew) {
    UpdateEnvironment env;
    ASSERT_TRUE(write_cache(env.paths.cache_file, 7));
    env.add_patch("3.thor", {{{"x.txt", "x"}}});
    env.server.set_plist("3 3.thor\n");
    const auto events = env.run_update();
    EXPECT_EQ(last_two(events), (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    EXPECT_EQ(env.game_archive(), (Contents{{"x.txt", "x"}}));
    EXPECT_EQ(env.cached_index(), 3u);
}

TEST(PatcherWorker, FailuresEndTheUpdateWithOneErrorAndKeepWhatWasApplied) {
    struct Case {
        const char* what;
        std::function<void(UpdateEnvironment&)> arrange;
        std::string error;
        std::optional<std::uint32_t> cached;
        bool downloads_kept = true;
    };
    const Case cases[] = {
        {"no server answers",
         [](UpdateEnvironment& env) { env.configuration.web.patch_servers[0].plist_url += ".missing"; },
         "None of the patch servers are available at the moment: main: Failed to retrieve the patch list: "
         "Patch list file not found on the remote server",
         std::nullopt, false},
        {"a patch is missing",
         [](UpdateEnvironment& env) {
             env.add_patch("1.thor", {{{"a", "a"}}});
             env.server.set_plist("1 1.thor\n2 2.thor\n");
         },
         "Failed to download patches: Failed to download file '2.thor': main: Patch file '2.thor' not found "
         "on the remote server: main: Patch file '2.thor' not found on the remote server",
         std::nullopt},
        {"a corrupt patch is checked",
         [](UpdateEnvironment& env) {
             env.add_corrupt_patch("1.thor");
             env.server.set_plist("1 1.thor\n");
         },
         "Failed to download patches: Archive '1.thor' is corrupt", std::nullopt},
        {"the third patch fails to apply",
         [](UpdateEnvironment& env) {
             env.configuration.patching.check_integrity = false;
             env.add_patch("1.thor", {{{"a", "a"}}});
             env.add_patch("2.thor", {{{"b", "b"}}});
             env.server.add_file("3.thor", "this is no patch archive at all, but long enough to be read");
             env.add_patch("4.thor", {{{"d", "d"}}});
             env.server.set_plist("1 1.thor\n2 2.thor\n3 3.thor\n4 4.thor\n");
         },
         "Failed to apply patches: Failed to apply patch '3.thor': ", 2u},
    };
    for (const auto& c : cases) {
        UpdateEnvironment env;
        c.arrange(env);
        const auto events = env.run_update();
        const auto is_error = [](const UiEvent& event) {
            const auto* reported = std::get_if<events::ui_event::Status>(&event);
            return reported && std::holds_alternative<status::Error>(reported->status);
        };
        EXPECT_EQ(std::count_if(events.begin(), events.end(), is_error), 1) << c.what;
        ASSERT_GE(events.size(), 2u) << c.what;
        ASSERT_TRUE(is_error(events[events.size() - 2])) << c.what;
        const auto& error =
            std::get<status::Error>(std::get<events::ui_event::Status>(events[events.size() - 2]).status);
        EXPECT_EQ(error.error.full().rfind(c.error, 0), 0u) << c.what << ": " << error.error.full();
        EXPECT_EQ(env.cached_index(), c.cached) << c.what;
        EXPECT_EQ(fs::exists(env.paths.download_folder), c.downloads_kept) << c.what;
    }
}

// An upload that broke off leaves the server holding the first part of a patch, announced with that
// length. Such a patch is never applied, with or without the integrity check: the cache does not move
// past it and the game folder keeps what the patches before it wrote.
TEST(PatcherWorker, CutOffPatchIsNeverApplied) {
    for (const bool check_integrity : {true, false}) {
        UpdateEnvironment scratch;
        scratch.add_patch("whole.thor", {{{"b.txt", std::string(100000, 'b')}, {"c.txt", "sea"}}});
        const std::string whole = read_file(scratch.scratch_file("whole.thor"));
        const auto table_offset = static_cast<std::size_t>(
            archive::thor::ThorArchive::open(scratch.scratch_file("whole.thor"))->table_location()->offset);
        for (const std::size_t cut : {std::size_t{30}, whole.size() / 2, table_offset + 2}) {
            const std::string what =
                "cut at " + std::to_string(cut) + (check_integrity ? " with" : " without") + " the check";
            UpdateEnvironment env;
            env.configuration.patching.check_integrity = check_integrity;
            env.add_patch("1.thor", {{{"a.txt", "one"}}});
            env.server.add_file("2.thor", whole.substr(0, cut));
            env.server.set_plist("1 1.thor\n2 2.thor\n");
            const auto events = env.run_update();
            ASSERT_GE(events.size(), 2u) << what;
            const auto* reported = std::get_if<events::ui_event::Status>(&events[events.size() - 2]);
            ASSERT_TRUE(reported && std::holds_alternative<status::Error>(reported->status)) << what;
            const std::string message = std::get<status::Error>(reported->status).error.full();
            EXPECT_NE(message.find(cut < 40 ? "Failed to parse THOR" : "Archive is malformed"),
                      std::string::npos)
                << what << ": " << message;
            EXPECT_EQ(env.cached_index(), check_integrity ? std::nullopt : std::optional<std::uint32_t>(1))
                << what;
            if (check_integrity) {
                EXPECT_TRUE(env.game_folder_empty()) << what;
            } else {
                EXPECT_EQ(env.game_archive(), (Contents{{"a.txt", "one"}})) << what;
            }
        }
    }
}

TEST(PatcherWorker, CorruptPatchPassesWhenChecksAreOff) {
    UpdateEnvironment env;
    env.configuration.patching.check_integrity = false;
    env.add_corrupt_patch("1.thor");
    env.server.set_plist("1 1.thor\n");
    EXPECT_EQ(last_two(env.run_update()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
}

TEST(PatcherWorker, CancelDuringDownloadsKeepsTheDownloadsAndTouchesNothingElse) {
    UpdateEnvironment env;
    env.add_patch("1.thor", {{{"a", "a"}}});
    env.add_patch("2.thor", {{{"b", "b"}}});
    env.server.set_plist("1 1.thor\n2 2.thor\n");
    env.server.hold_back("2.thor");

    Worker worker(env.configuration, env.paths);
    start_update_until_download_of(worker, "2.thor");
    worker.send(patcher_command::CancelUpdate{});
    EXPECT_EQ(last_two(worker.events_until_idle()),
              ended_with(common::Error::canceled("Patching was canceled")));
    EXPECT_EQ(env.cached_index(), std::nullopt);
    EXPECT_FALSE(fs::exists(env.game_file("data.grf")));
    EXPECT_TRUE(fs::exists(env.paths.download_folder / "2.thor"));
    env.server.release();
}

TEST(PatcherWorker, QuitDuringAnUpdateEndsTheWorkerAfterTheWindDown) {
    UpdateEnvironment env;
    env.add_patch("1.thor", {{{"a", "a"}}});
    env.server.set_plist("1 1.thor\n");
    env.server.hold_back("1.thor");

    Worker worker(env.configuration, env.paths);
    start_update_until_download_of(worker, "1.thor");
    worker.send(patcher_command::Quit{});
    EXPECT_EQ(last_two(worker.events_until_idle()),
              ended_with(common::Error::canceled("Patching was canceled")));
    worker.join();  // ends by itself, with the channel still open
    env.server.release();
}

TEST(PatcherWorker, SecondWorkerCannotTakeTheLockDuringAnUpdate) {
    UpdateEnvironment env;
    env.add_patch("1.thor", {{{"a", "a"}}});
    env.server.set_plist("1 1.thor\n");
    env.server.hold_back("1.thor");

    Worker first(env.configuration, env.paths);
    start_update_until_download_of(first, "1.thor");

    Worker second(env.configuration, env.paths);
    second.send(patcher_command::StartUpdate{});
    const auto refused = second.events_until([](const UiEvent&) { return true; });
    EXPECT_EQ(refused,
              (std::vector<UiEvent>{status_event(status::Error{
                  common::Error("the file is already locked").context("Failed to take the update lock")})}));

    env.server.release();
    EXPECT_EQ(last_two(first.events_until_idle()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    // Once the first has finished, the second gets the lock.
    EXPECT_EQ(last_two(env.run_update(second)),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
}

TEST(PatcherWorker, ResetCacheWhenIdleDeletesTheCacheUnderTheLockAndKeepsTheListSequence) {
    UpdateEnvironment env;
    ASSERT_TRUE(write_cache(env.paths.cache_file, 3));
    const fs::path sequence_file = list_sequence_file(env.paths.cache_file);
    ASSERT_TRUE(write_list_sequence(sequence_file, 5));
    const auto reset_by_a_worker = [&env] {
        Worker worker(env.configuration, env.paths);
        worker.send(patcher_command::ResetCache{});
        worker.send(patcher_command::Quit{});
        worker.join();
        EXPECT_EQ(worker.next_event_now(), std::nullopt);
    };
    {
        // Another launcher of this name updates meanwhile, and may be writing the cache.
        auto held = env.paths.lock_file.and_then(take_update_lock);
        ASSERT_TRUE(held);
        reset_by_a_worker();
        EXPECT_EQ(env.cached_index(), 3u);
    }
    reset_by_a_worker();
    EXPECT_FALSE(fs::exists(env.paths.cache_file));
    EXPECT_EQ(read_list_sequence(sequence_file).value(), 5u);
}

TEST(PatcherWorker, ResetCacheDuringAnUpdateHappensOnceItHasEnded) {
    UpdateEnvironment env;
    env.add_patch("1.thor", {{{"a", "a"}}});
    env.add_patch("2.thor", {{{"b", "b"}}});
    env.server.set_plist("1 1.thor\n2 2.thor\n");
    env.server.hold_back("2.thor");

    Worker worker(env.configuration, env.paths);
    start_update_until_download_of(worker, "2.thor");
    worker.send(patcher_command::ResetCache{});
    env.server.release();
    EXPECT_EQ(last_two(worker.events_until_idle()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    worker.send(patcher_command::Quit{});
    worker.join();
    EXPECT_EQ(env.game_archive(), (Contents{{"a", "a"}, {"b", "b"}}));
    // The update wrote the cache after each patch; the reset came after the last write.
    EXPECT_FALSE(fs::exists(env.paths.cache_file));
}

TEST(PatcherWorker, ManualPatchReportsTheFileNameAndLeavesTheCache) {
    UpdateEnvironment env;
    testing::write_thor(env.scratch_file("picked.thor"), {{{"m.txt", "manual"}}});
    Worker worker(env.configuration, env.paths);
    worker.send(patcher_command::CancelUpdate{});  // idle: nothing happens
    worker.send(patcher_command::ApplyPatch{env.scratch_file("picked.thor")});
    EXPECT_EQ(worker.events_until_idle(),
              (std::vector<UiEvent>{in_progress(true), status_event(status::PatchApplied{"picked.thor"}),
                                    in_progress(false)}));
    EXPECT_EQ(env.game_archive(), (Contents{{"m.txt", "manual"}}));
    EXPECT_EQ(env.cached_index(), std::nullopt);

    worker.send(patcher_command::ApplyPatch{env.scratch_file("missing.thor")});
    const auto failed = worker.events_until_idle();
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed[0], in_progress(true));
    EXPECT_EQ(std::get<status::Error>(std::get<events::ui_event::Status>(failed[1]).status).error.full(),
              "Failed to open the patch '" + env.scratch_file("missing.thor").string() +
                  "': io error: No such file or directory");
}

// A patch list line with the digest and size of the patch file as the test made it.
std::string signed_line(UpdateEnvironment& env, std::uint32_t index, const std::string& name) {
    const fs::path file = env.scratch_file(name);
    return std::to_string(index) + " " + name + " " + digest_token(*crypto::sha256_of_file(file)) + " " +
           size_token(fs::file_size(file)) + "\n";
}

// A signed list: its sequence line, then the entry lines.
std::string sequenced(std::uint64_t sequence, const std::string& entries) {
    return "#sequence " + std::to_string(sequence) + "\n" + entries;
}

class SignedUpdate {
public:
    SignedUpdate() { env.configuration.patching.public_key = crypto::to_text(key.public_key()); }
    void publish(const std::string& plist, const crypto::SecretKey& signer) {
        env.server.set_plist(plist);
        env.server.set_signature(crypto::to_text(crypto::sign(plist, signer)));
    }
    void publish(const std::string& plist) { publish(plist, key); }
    std::optional<std::uint64_t> recorded_sequence() const {
        return read_list_sequence(list_sequence_file(env.paths.cache_file)).value();
    }

    UpdateEnvironment env;
    crypto::SecretKey key = crypto::generate_secret_key();
};

TEST(PatcherWorker, ASignedListWithMatchingPatchesUpdates) {
    SignedUpdate update;
    update.env.add_patch("1.thor", {{{"a.txt", "one"}}});
    update.env.add_patch("2.thor", {{{"b.txt", "two"}}});
    update.publish(sequenced(1, signed_line(update.env, 1, "1.thor") + signed_line(update.env, 2, "2.thor")));
    EXPECT_EQ(last_two(update.env.run_update()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    EXPECT_EQ(update.env.game_archive(), (Contents{{"a.txt", "one"}, {"b.txt", "two"}}));
    EXPECT_EQ(read_file(list_sequence_file(update.env.paths.cache_file)), "{\"list_sequence\":1}");
}

TEST(PatcherWorker, WithAKeyAnythingTheOperatorDidNotSignIsRefusedBeforeTheGameFolderIsTouched) {
    struct Case {
        const char* what;
        std::function<void(SignedUpdate&)> arrange;
        std::string error;
    };
    const std::string no_server = "None of the patch servers are available at the moment: main: ";
    const std::string bad_signature =
        no_server + "The patch list's signature does not match the configured public key";
    const std::string mismatch =
        "Failed to download patches: Patch file '1.thor' does not match the signed patch list";
    const auto genuine = [](SignedUpdate& update) {
        update.env.add_patch("1.thor", {{{"a.txt", "genuine"}}});
        return sequenced(1, signed_line(update.env, 1, "1.thor"));
    };
    const Case cases[] = {
        {"a byte of the list changed",
         [&](SignedUpdate& update) {
             update.publish(genuine(update));
             std::string changed = genuine(update);
             changed.back() = ' ';
             update.env.server.set_plist(changed);
         },
         bad_signature},
        {"signed with another key",
         [&](SignedUpdate& update) { update.publish(genuine(update), crypto::generate_secret_key()); },
         bad_signature},
        {"no signature beside the list",
         [&](SignedUpdate& update) { update.env.server.set_plist(genuine(update)); },
         no_server +
             "Failed to retrieve the patch list signature: Patch list signature file not found on the "
             "remote server"},
        {"an entry without digest",
         [&](SignedUpdate& update) { update.publish(genuine(update) + "2 2.thor\n"); },
         "Failed to download patches: Patch file '2.thor' has no digest in the signed patch list"},
        {"a patch file with one byte changed",
         [&](SignedUpdate& update) {
             update.publish(genuine(update));
             std::string bytes = read_file(update.env.scratch_file("1.thor"));
             bytes.back() ^= 1;
             update.env.server.add_file("1.thor", bytes);
         },
         mismatch},
        {"a valid signature but a patch from elsewhere",
         [&](SignedUpdate& update) {
             update.publish(genuine(update));
             testing::write_thor(update.env.scratch_file("evil.thor"),
                                 {{{"evil.dll", "code"}}, {}, {}, false});
             update.env.server.add_file("1.thor", read_file(update.env.scratch_file("evil.thor")));
         },
         mismatch},
        {"a patch file longer than its signed size",
         [&](SignedUpdate& update) {
             update.publish(genuine(update));
             update.env.server.add_file("1.thor", read_file(update.env.scratch_file("1.thor")) + "tail");
         },
         mismatch},
        {"a list without sequence line",
         [&](SignedUpdate& update) {
             genuine(update);
             update.publish(signed_line(update.env, 1, "1.thor"));
         },
         no_server + "The signed patch list has no sequence line"},
        {"a key that is no key",
         [&](SignedUpdate& update) {
             update.publish(genuine(update));
             update.env.configuration.patching.public_key = "not a key";
         },
         "Failed to parse 'public_key': A public key is not 32 bytes in Base64"},
        {"a recorded sequence that cannot be read",
         [&](SignedUpdate& update) {
             update.publish(genuine(update));
             archive::testing::write_file(list_sequence_file(update.env.paths.cache_file),
                                          "{\"list_sequence\":-1}");
         },
         ""},
    };
    for (const auto& c : cases) {
        SignedUpdate update;
        c.arrange(update);
        const auto events = update.env.run_update();
        ASSERT_GE(events.size(), 2u) << c.what;
        const auto* error =
            std::get_if<status::Error>(&std::get<events::ui_event::Status>(events[events.size() - 2]).status);
        ASSERT_TRUE(error) << c.what;
        if (c.error.empty()) {
            const std::string message = error->error.full();
            EXPECT_EQ(message.rfind("Failed to read '", 0), 0u) << c.what << ": " << message;
            EXPECT_NE(message.find("Failed to deserialize the patch list sequence"), std::string::npos)
                << message;
        } else {
            EXPECT_EQ(error->error.full(), c.error) << c.what;
        }
        EXPECT_FALSE(fs::exists(update.env.game_file("data.grf"))) << c.what;
        EXPECT_EQ(update.env.cached_index(), std::nullopt) << c.what;
    }
}

TEST(PatcherWorker, AnOlderSignedListIsRefusedEvenAfterTheCacheIsReset) {
    SignedUpdate update;
    UpdateEnvironment& env = update.env;
    env.add_patch("1.thor", {{{"client.dll", "v1"}}});
    const std::string first = sequenced(1, signed_line(env, 1, "1.thor"));
    const std::string first_signature = crypto::to_text(crypto::sign(first, update.key));
    update.publish(first);
    ASSERT_EQ(last_two(env.run_update()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    env.add_patch("2.thor", {{{"client.dll", "v2"}}});
    update.publish(sequenced(2, signed_line(env, 1, "1.thor") + signed_line(env, 2, "2.thor")));
    ASSERT_EQ(last_two(env.run_update()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    ASSERT_EQ(env.game_archive(), (Contents{{"client.dll", "v2"}}));
    const std::string cache = read_file(env.paths.cache_file);

    // The first list, replayed with its genuine signature.
    env.server.set_plist(first);
    env.server.set_signature(first_signature);
    const common::Error refused(
        "None of the patch servers are available at the moment",
        {"main: The patch list is older than the one already applied: its sequence number is 1, the list "
         "applied last had 2"});
    EXPECT_EQ(last_two(env.run_update()), ended_with(refused));
    EXPECT_EQ(env.game_archive(), (Contents{{"client.dll", "v2"}}));
    EXPECT_EQ(read_file(env.paths.cache_file), cache);
    EXPECT_EQ(update.recorded_sequence(), 2u);

    Worker worker(env.configuration, env.paths);
    worker.send(patcher_command::ResetCache{});
    EXPECT_EQ(last_two(env.run_update(worker)), ended_with(refused));
    EXPECT_EQ(env.game_archive(), (Contents{{"client.dll", "v2"}}));
    EXPECT_EQ(env.cached_index(), std::nullopt);
}

TEST(PatcherWorker, ACacheWrittenWithoutSequenceIsStillReadAndKeepsItsLayout) {
    SignedUpdate update;
    UpdateEnvironment& env = update.env;
    ASSERT_TRUE(write_cache(env.paths.cache_file, 3));
    env.add_patch("3.thor", {{{"a.txt", "three"}}});
    env.add_patch("4.thor", {{{"b.txt", "four"}}});
    update.publish(sequenced(9, signed_line(env, 3, "3.thor") + signed_line(env, 4, "4.thor")));
    EXPECT_EQ(last_two(env.run_update()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    EXPECT_EQ(env.game_archive(), (Contents{{"b.txt", "four"}}));
    EXPECT_EQ(read_file(env.paths.cache_file), "{\"last_patch_index\":4}");
    EXPECT_EQ(update.recorded_sequence(), 9u);
}

TEST(PatcherWorker, ASignedListIsReadAsUtf8WhateverCharsetItsServerNames) {
    SignedUpdate update;
    UpdateEnvironment& env = update.env;
    env.add_patch("1.thor", {{{"a.txt", "one"}}});
    update.publish(sequenced(1, signed_line(env, 1, "1.thor")));
    env.server.set_content_type("text/plain; charset=utf-16le");
    EXPECT_EQ(last_two(env.run_update()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    EXPECT_EQ(env.game_archive(), (Contents{{"a.txt", "one"}}));
}

TEST(PatcherWorker, EqualIndexesApplyInListOrderWhicheverDownloadFinishesFirst) {
    UpdateEnvironment env;
    env.add_patch("e.thor", {{{"a.txt", "e"}}});
    env.add_patch("f.thor", {{{"a.txt", "f"}}});
    env.server.set_plist("+5 e.thor\n5 f.thor\n");
    env.server.serve_after("e.thor", "f.thor");
    const auto events = env.run_update();
    EXPECT_EQ(
        after_downloads(events),
        (std::vector<UiEvent>{
            status_event(status::Installing{0, 2}), status_event(status::CurrentPatch{"e.thor", true}),
            status_event(status::Installing{1, 2}), status_event(status::CurrentPatch{"f.thor", true}),
            status_event(status::Installing{2, 2}), status_event(status::Ready{}), in_progress(false)}));
    EXPECT_EQ(env.game_archive(), (Contents{{"a.txt", "f"}}));
}

TEST(PatcherWorker, ASignedListStillServesALauncherWithoutKey) {
    SignedUpdate update;
    update.env.configuration.patching.public_key.reset();
    update.env.add_patch("1.thor", {{{"a.txt", "one"}}});
    update.publish(sequenced(1, signed_line(update.env, 1, "1.thor") + "2 2.thor\n"));
    update.env.add_patch("2.thor", {{{"b.txt", "two"}}});
    EXPECT_EQ(last_two(update.env.run_update()),
              (std::vector<UiEvent>{status_event(status::Ready{}), in_progress(false)}));
    EXPECT_EQ(update.env.game_archive(), (Contents{{"a.txt", "one"}, {"b.txt", "two"}}));
    EXPECT_FALSE(fs::exists(list_sequence_file(update.env.paths.cache_file)));
}

}  // namespace
}  // namespace halvern::patcher
