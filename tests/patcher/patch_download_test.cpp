/*
 * Runs download_patches and PatchDownload against HTTP servers on the loopback address. The tests
 * cover completion order, missing and unreachable files, slow transfers, integrity verdicts,
 * listed digests and sizes, unsafe file names, progress reports and cancellation. PatchFilesServer
 * can hold an answer back until the test releases it, so a test decides the order in which
 * downloads finish. SizedPatchServer serves large bodies with or without an announced length. The
 * fixture gives each call its reactor, a scratch folder and an event queue, and the tests drain
 * that queue and compare what it held.
 */
#include "src/patcher/core/patch_download.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "src/patcher/commands/cancellation.hpp"
#include "src/patcher/core/first_of.hpp"
#include "tests/support/endless_body.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

using namespace std::chrono_literals;
using archive::testing::ScratchFolder;
using archive::thor::IntegrityCheck;
using testing::LocalHttpServer;
using Outcome = IntegrityCheck::Outcome;

// Serves /patches/<name>. A name held back answers only once the test releases it, so a test decides the
// order in which downloads finish; names listed as missing answer 404.
class PatchFilesServer {
public:
    // The one route blocks its handler on the condition variable while the name is held back and
    // not yet released, so the handler waits on a server thread, not on the test's.
    PatchFilesServer() {
        http_.routes().Get(
            "/patches/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
                const std::string name = request.matches[1];
                std::unique_lock lock(mutex_);
                // The wait ends once the name was never held back or has been released;
                // release_all empties held_back_, which frees every waiting handler at once.
                released_changed_.wait(
                    lock, [&] { return !held_back_.contains(name) || released_.contains(name); });
                // A missing name still waits its turn, so a test also decides when its 404
                // arrives.
                if (missing_.contains(name)) {
                    response.status = 404;
                    return;
                }
                response.set_content(content_of(name), "application/octet-stream");
            });
        // Starts answering only after the route is added, which LocalHttpServer requires.
        http_.start();
    }
    ~PatchFilesServer() { stop(); }
    void stop() {
        // Frees every handler still blocked on the condition variable before the server stops, so
        // none keeps waiting during the stop.
        release_all();
        http_.stop();
    }

    // The content depends on the name, so each file on disk can be matched to its own entry.
    static std::string content_of(const std::string& name) { return "THOR archive " + name; }

    void hold_back(const std::string& name) {
        std::lock_guard lock(mutex_);
        held_back_.insert(name);
    }
    // Inserts under the lock and notifies after dropping it; each woken handler checks its
    // predicate again under the same mutex.
    void release(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            released_.insert(name);
        }
        released_changed_.notify_all();
    }
    void release_all() {
        {
            std::lock_guard lock(mutex_);
            held_back_.clear();
        }
        released_changed_.notify_all();
    }
    void make_missing(const std::string& name) {
        std::lock_guard lock(mutex_);
        missing_.insert(name);
    }
    transport::Url base_url() const { return *transport::Url::parse(http_.url("/patches/")); }

private:
    std::mutex mutex_;
    std::condition_variable released_changed_;
    std::set<std::string> held_back_;
    std::set<std::string> released_;
    std::set<std::string> missing_;
    // Declared after the mutex, the condition variable and the sets, so the server is destroyed
    // before the state its handlers read.
    LocalHttpServer http_;
};

// Index i sits at list position i - 1, which the first test checks against list_position.
std::vector<PatchListEntry> five_entries() {
    return {{1, "1.thor"}, {2, "2.thor"}, {3, "3.thor"}, {4, "4.thor"}, {5, "5.thor"}};
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Members are destroyed in reverse order, so the reactor goes first and the server it talks to
// goes last.
class PatchDownloadTest : public ::testing::Test {
protected:
    common::Result<std::vector<DownloadedPatch>> download(std::vector<PatchListEntry> entries,
                                                          DownloadOptions options = {}) {
        return download_patches(reactor_, server_.base_url(), std::move(entries), scratch_.path(), events_,
                                std::move(options));
    }
    // Drains the queue, so a second call returns only the events posted after the first.
    std::vector<events::UiEvent> events() {
        std::vector<events::UiEvent> all;
        while (auto event = events_.try_next()) all.push_back(std::move(*event));
        return all;
    }

    PatchFilesServer server_;
    ScratchFolder scratch_;
    events::UiEventQueue events_;
    transport::Reactor reactor_;
};

TEST_F(PatchDownloadTest, ListsPatchesInCompletionOrderWithTheirContentOnDisk) {
    const std::vector<std::string> completion_order{"3.thor", "1.thor", "5.thor", "2.thor", "4.thor"};
    // Every file is held back and only the first is released; each later file finishes only after
    // the one before it has been verified.
    for (const auto& name : completion_order) server_.hold_back(name);
    server_.release(completion_order[0]);
    // The verifier runs as each download completes: it lets the next one in the order finish.
    std::size_t verified = 0;
    DownloadOptions options;
    options.verify_integrity = [&](const std::filesystem::path&) -> IntegrityCheck {
        // After the first check (3.thor), verified becomes 1 and 1.thor is released. The fifth
        // check releases nothing.
        if (++verified < completion_order.size()) server_.release(completion_order[verified]);
        return {};
    };

    auto downloaded = download(five_entries(), std::move(options));

    ASSERT_TRUE(downloaded) << downloaded.error().full();
    std::vector<std::uint32_t> indexes;
    for (const DownloadedPatch& patch : *downloaded) {
        indexes.push_back(patch.index);
        // The entries are numbered 1 to 5, so each list position is the index minus one.
        EXPECT_EQ(patch.list_position, patch.index - 1);
        EXPECT_EQ(patch.path, scratch_.path() / patch.name);
        EXPECT_EQ(read_all(patch.path), PatchFilesServer::content_of(patch.name));
    }
    // The result follows the order in which files completed, not list order.
    EXPECT_EQ(indexes, (std::vector<std::uint32_t>{3, 1, 5, 2, 4}));
    // The queue must hold exactly these five CurrentPatch statuses, in list order, and no other
    // event.
    std::vector<events::UiEvent> started;
    for (std::uint32_t index = 1; index <= 5; ++index) {
        started.push_back(events::ui_event::Status{
            events::patching_status::CurrentPatch{std::to_string(index) + ".thor", false}});
    }
    EXPECT_EQ(events(), started);
}

// Tried once, on one server.
DownloadOptions one_attempt() {
    DownloadOptions options;
    options.retry.attempts_per_server = 1;
    return options;
}

TEST_F(PatchDownloadTest, AMissingPatchFailsTheCallAndAbandonsTheRest) {
    // Only 3.thor is released, and it answers 404. With a single attempt the call fails on it
    // while the other four are still waiting in their handlers.
    for (const auto& entry : five_entries()) server_.hold_back(entry.file_name);
    server_.make_missing("3.thor");
    server_.release("3.thor");
    auto downloaded = download(five_entries(), one_attempt());
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().full(), "Patch file '3.thor' not found on the remote server");
    // 1.thor exists though its answer never came, so a file is created before its body arrives and
    // is left behind when the call fails.
    EXPECT_TRUE(std::filesystem::exists(scratch_.path() / "1.thor"));  // partial files stay
}

TEST_F(PatchDownloadTest, AFileNameWithFoldersLandsInThoseFoldersOfTheDownloadFolder) {
    // The route's (.*) also matches "dir/file.thor", and the scratch folder starts empty, so the
    // download creates the dir folder itself.
    auto downloaded = download({{12, "dir/file.thor"}});
    ASSERT_TRUE(downloaded) << downloaded.error().full();
    ASSERT_EQ(downloaded->size(), 1u);
    EXPECT_EQ(downloaded->front().path, scratch_.path() / "dir" / "file.thor");
    std::ifstream file(downloaded->front().path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
              PatchFilesServer::content_of("dir/file.thor"));
}

TEST_F(PatchDownloadTest, AnUnreachableServerFailsTheDownloadOfTheFile) {
    const transport::Url base = server_.base_url();
    // The server is stopped before the call, so the connection fails. The error names the file and
    // carries one cause.
    server_.stop();
    auto downloaded =
        download_patches(reactor_, base, {{1, "a.thor"}}, scratch_.path(), events_, one_attempt());
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message(), "Failed to download file 'a.thor'");
    EXPECT_EQ(downloaded.error().causes().size(), 1u);
}

// The low-speed limit ends dead transfers only: a slow one goes on for as long as bytes keep coming.
TEST_F(PatchDownloadTest, ASlowDownloadGoesOnWhileBytesFlow) {
    LocalHttpServer slow;
    // Two bytes every 250 ms for ten rounds: about 8 bytes per second for 2.5 s. That is well
    // above the 1 byte per second that the reactor requires over each 2 s window.
    slow.routes().Get("/patches/slow.thor", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                                                  std::this_thread::sleep_for(250ms);
                                                  sink.write("ab", 2);
                                                  if (++sent == 10) sink.done();
                                                  return true;
                                              });
    });
    slow.start();
    transport::Reactor reactor(
        {.connect_timeout = 1s, .low_speed_bytes_per_second = 1, .low_speed_window = 2s});
    auto downloaded = download_patches(reactor, *transport::Url::parse(slow.url("/patches/")),
                                       {{1, "slow.thor"}}, scratch_.path(), events_);
    ASSERT_TRUE(downloaded) << downloaded.error().full();
    // Ten writes of "ab" make twenty bytes.
    EXPECT_EQ(read_all(scratch_.path() / "slow.thor"), "abababababababababab");
}

TEST_F(PatchDownloadTest, NoEntriesGiveAnEmptyListAndNoEvent) {
    // An empty list succeeds with an empty result and posts not even a CurrentPatch status.
    auto downloaded = download({});
    ASSERT_TRUE(downloaded);
    EXPECT_TRUE(downloaded->empty());
    EXPECT_TRUE(events().empty());
}

struct IntegrityCase {
    IntegrityCheck check;
    std::string error;  // empty: the download passes
    // Lets gtest print a case as its outcome number instead of as raw bytes.
    friend void PrintTo(const IntegrityCase& test_case, std::ostream* out) {
        *out << "outcome " + std::to_string(static_cast<int>(test_case.check.outcome));
    }
};

// Takes both the fixture and the parameter interface, so each TEST_P gets the server, the folder
// and the queue.
class IntegrityCheckTest : public PatchDownloadTest, public ::testing::WithParamInterface<IntegrityCase> {};

TEST_P(IntegrityCheckTest, TheVerifiersVerdictDecides) {
    DownloadOptions options;
    // The verifier ignores the path and returns the case's verdict, so the verdict alone decides
    // the call's result.
    options.verify_integrity = [&](const std::filesystem::path&) { return GetParam().check; };
    auto downloaded = download({{4, "p.thor"}}, std::move(options));
    if (GetParam().error.empty()) {
        EXPECT_TRUE(downloaded);
    } else {
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error().full(), GetParam().error);
    }
}

// GCC 12 at -O3 takes the optional error of these temporaries for uninitialised when it inlines their
// destruction into the generated name function; the values are fully built.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
INSTANTIATE_TEST_SUITE_P(
    Outcomes, IntegrityCheckTest,
    ::testing::Values(
        IntegrityCase{{Outcome::Valid, std::nullopt}, ""},
        IntegrityCase{{Outcome::Corrupt, std::nullopt}, "Archive 'p.thor' is corrupt"},
        IntegrityCase{{Outcome::OpenFailed, archive::ArchiveError::io("No such file")},
                      "Failed to check archive's integrity: 'p.thor': io error: No such file"},
        IntegrityCase{
            {Outcome::InvalidIntegrityFile, archive::ArchiveError::parsing("Invalid data.integrity")},
            "Archive's integrity file is invalid: failed to parse archive: Invalid data.integrity"}));
#pragma GCC diagnostic pop

TEST_F(PatchDownloadTest, WithoutAVerifierNothingIsChecked) {
    auto downloaded = download({{4, "p.thor"}});
    ASSERT_TRUE(downloaded);
    // With verify_integrity left empty, the download still succeeds with the file's name, its
    // index and its path in the download folder.
    EXPECT_EQ(downloaded->front(), (DownloadedPatch{"p.thor", 4, scratch_.path() / "p.thor"}));
}

// The SHA-256 of a byte string, computed the way a digest listed for an entry would be.
crypto::Sha256Digest digest_of(std::string_view bytes) {
    crypto::Sha256 digest;
    digest.update(bytes);
    return digest.finish();
}

struct DigestCase {
    const char* what;
    std::optional<crypto::Sha256Digest> listed;
    bool signed_list;
    std::string error;  // empty: the download passes
    // Defaults to no size, so a case that leaves it out lists none.
    std::optional<std::uint64_t> size = std::nullopt;
};

// Each case runs in a fresh folder. The verifier notes whether it ran, and it must run exactly
// when the case passes, so a digest or size mismatch fails before the integrity check.
TEST_F(PatchDownloadTest, ListedDigestsDecideBeforeTheIntegrityCheck) {
    const auto served = digest_of(PatchFilesServer::content_of("p.thor"));
    const auto other = digest_of("another file");
    const std::uint64_t size = PatchFilesServer::content_of("p.thor").size();
    const std::string mismatch = "Patch file 'p.thor' does not match the signed patch list";
    // A size one byte off in either direction fails like a wrong digest. With signed_list off,
    // neither a wrong digest, a missing digest nor a wrong size is checked.
    const DigestCase cases[] = {
        {"matching digest", served, true, ""},
        {"matching digest and size", served, true, "", size},
        {"other file's digest", other, true, mismatch},
        {"no digest", std::nullopt, true, "Patch file 'p.thor' has no digest in the signed patch list"},
        {"a longer size", served, true, mismatch, size + 1},
        {"a shorter size", served, true, mismatch, size - 1},
        {"digests not verified", other, false, ""},
        {"digests not verified, none listed", std::nullopt, false, ""},
        {"sizes not verified", served, false, "", size - 1},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        bool integrity_checked = false;
        DownloadOptions options;
        options.signed_list = c.signed_list;
        options.verify_integrity = [&](const std::filesystem::path&) -> IntegrityCheck {
            integrity_checked = true;
            return {};
        };
        auto downloaded = download_patches(reactor_, server_.base_url(), {{4, "p.thor", c.listed, c.size}},
                                           folder.path(), events_, std::move(options));
        if (c.error.empty()) {
            EXPECT_TRUE(downloaded) << c.what << ": " << downloaded.error().full();
        } else {
            ASSERT_FALSE(downloaded) << c.what;
            EXPECT_EQ(downloaded.error().full(), c.error) << c.what;
        }
        EXPECT_EQ(integrity_checked, c.error.empty()) << c.what;
    }
}

// A body that passes the signed size, or a length announced otherwise, stops the transfer at once: a
// server cannot make the launcher write more than the list allows. What was written is dropped.
TEST_F(PatchDownloadTest, ABodyBeyondItsSignedSizeStopsAtOnce) {
    constexpr std::uint64_t kSize = 100'000;
    const struct {
        const char* what;
        std::optional<std::uint64_t> announced;
    } cases[] = {{"no announced length", std::nullopt},
                 {"a longer length announced", testing::EndlessBody::kCap},
                 {"a shorter length announced", kSize / 2}};
    for (const auto& c : cases) {
        // Created outside the server's block, so its sent() count can still be read after that
        // server has stopped.
        testing::EndlessBody endless;
        ScratchFolder folder;
        {
            // Stopped at the end of this block, before the checks on the file and on the bytes
            // sent.
            LocalHttpServer flooding;
            flooding.routes().Get("/patches/big.thor",
                                  [&](const httplib::Request&, httplib::Response& response) {
                                      // The server announces no length, the endless body's cap, or
                                      // half the signed size, depending on the case.
                                      endless.serve(response, "application/octet-stream", c.announced);
                                  });
            flooding.start();
            DownloadOptions options;
            options.signed_list = true;
            auto downloaded = download_patches(reactor_, *transport::Url::parse(flooding.url("/patches/")),
                                               {{1, "big.thor", crypto::Sha256Digest{}, kSize}},
                                               folder.path(), events_, std::move(options));
            // All three cases fail with the same mismatch message: running past the signed size
            // and announcing a different length are treated alike.
            ASSERT_FALSE(downloaded) << c.what;
            EXPECT_EQ(downloaded.error().full(), "Patch file 'big.thor' does not match the signed patch list")
                << c.what;
        }
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "big.thor")) << c.what;  // dropped
        // Less than a quarter of the cap was sent, so the transfer was cut off early and not read
        // to the end.
        EXPECT_LT(endless.sent(), testing::EndlessBody::kCap / 4) << c.what;
    }
}

// The second entry has no digest. The list is checked whole before any transfer, so no event is
// posted and no file is written, though the first entry is valid.
TEST_F(PatchDownloadTest, AnEntryWithoutDigestStopsTheCallBeforeAnyTransfer) {
    DownloadOptions options;
    options.signed_list = true;
    auto downloaded =
        download({{1, "a.thor", digest_of(PatchFilesServer::content_of("a.thor"))}, {2, "b.thor"}},
                 std::move(options));
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().full(), "Patch file 'b.thor' has no digest in the signed patch list");
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

struct FileNameCase {
    std::vector<PatchListEntry> entries;
    std::string error;
    friend void PrintTo(const FileNameCase& test_case, std::ostream* out) { *out << test_case.error; }
};

class UnsafeFileNameTest : public PatchDownloadTest, public ::testing::WithParamInterface<FileNameCase> {};

// Names are checked before any transfer, so a refused name leaves no event and no file.
TEST_P(UnsafeFileNameTest, FailsBeforeAnyTransferStarts) {
    auto downloaded = download(GetParam().entries);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().full(), GetParam().error);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

// Absolute names and any ".." that climbs above the folder are refused. "./a.thor" is refused as a
// repeat of "a.thor", so names are compared after their "." parts are dropped.
INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeFileNameTest,
    ::testing::Values(
        FileNameCase{{{1, "a.thor"}, {2, "/etc/b.thor"}},
                     "Patch file name '/etc/b.thor' points outside the download folder"},
        FileNameCase{{{1, "../b.thor"}}, "Patch file name '../b.thor' points outside the download folder"},
        FileNameCase{{{1, "x/../../b.thor"}},
                     "Patch file name 'x/../../b.thor' points outside the download folder"},
        FileNameCase{{{1, "a.thor"}, {2, "./a.thor"}}, "Patch file name './a.thor' is listed more than once"},
        FileNameCase{{{1, "a.thor"}, {1, "a.thor"}}, "Patch file name 'a.thor' is listed more than once"}));

TEST_F(PatchDownloadTest, ReportsProgressAtMostOncePerClockSecondAcrossTransfers) {
    // Each reading of the clock advances it by 600 ms, so every second chunk closes an interval.
    auto now = std::chrono::steady_clock::time_point{};
    DownloadOptions options;
    options.clock = [&now] { return now += 600ms; };
    auto downloaded = download({{1, "a.thor"}, {2, "b.thor"}}, std::move(options));
    ASSERT_TRUE(downloaded);
    // Each file's content is "THOR archive " plus its 6-character name, 19 bytes, so the total is
    // 38.
    const std::uint64_t total =
        PatchFilesServer::content_of("a.thor").size() + PatchFilesServer::content_of("b.thor").size();
    // The speed is expected over 1200 ms, two readings of the 600 ms clock.
    const std::uint64_t speed = bytes_per_second(total, 1200ms);
    std::vector<events::UiEvent> downloading;
    for (const auto& event : events()) {
        if (auto* status = std::get_if<events::ui_event::Status>(&event);
            status && std::holds_alternative<events::patching_status::Downloading>(status->status)) {
            downloading.push_back(event);
        }
    }
    // Across both transfers, only one Downloading report passes the once-per-second limit.
    ASSERT_EQ(downloading.size(), 1u);
    auto report = std::get<events::patching_status::Downloading>(
        std::get<events::ui_event::Status>(downloading[0]).status);
    EXPECT_EQ(report.files_total, 2u);
    // When the report is made, at most one of the two files has finished.
    EXPECT_LE(report.files_done, 1u);
    EXPECT_EQ(report.bytes_per_second, speed);
}

// Serves 300 kB per patch, announcing the length except for names starting with "chunked".
class SizedPatchServer {
public:
    SizedPatchServer() {
        // Names starting with "chunked" get their whole content in one write and are ended on the
        // next call, with no announced length. Other names go through set_content, which announces
        // the length.
        http_.routes().Get("/patches/(.*)", [](const httplib::Request& request, httplib::Response& response) {
            const std::string name = request.matches[1];
            if (name.starts_with("chunked")) {
                response.set_chunked_content_provider(
                    "application/octet-stream",
                    [name, sent = false](std::size_t, httplib::DataSink& sink) mutable {
                        if (sent) {
                            sink.done();
                            return true;
                        }
                        sent = true;
                        const std::string content = content_of(name);
                        return sink.write(content.data(), content.size());
                    });
            } else {
                response.set_content(content_of(name), "application/octet-stream");
            }
        });
        http_.start();
    }
    // 300,000 copies of the name's first character, so "a.thor" has the same content as "a". The
    // tests therefore digest content_of("a") for a.thor and content_of("c") for chunked.thor.
    static std::string content_of(const std::string& name) { return std::string(300'000, name.front()); }
    transport::Url base_url() const { return *transport::Url::parse(http_.url("/patches/")); }

private:
    LocalHttpServer http_;
};

std::vector<events::patching_status::Downloading> downloading_reports(std::vector<events::UiEvent> events) {
    std::vector<events::patching_status::Downloading> reports;
    for (const auto& event : events) {
        const auto* status = std::get_if<events::ui_event::Status>(&event);
        if (!status) continue;
        if (const auto* report = std::get_if<events::patching_status::Downloading>(&status->status))
            reports.push_back(*report);
    }
    return reports;
}

TEST_F(PatchDownloadTest, ReportsTheBytesReceivedAndExpected) {
    SizedPatchServer server;
    // Gone before the server, so that the server does not wait for its kept-alive connections.
    transport::Reactor reactor;
    const std::uint64_t kSize = SizedPatchServer::content_of("a").size();
    // Two files of 300,000 bytes: 600,000 in all.
    const std::uint64_t kTotal = 2 * kSize;
    // A signed list with sizes expects 600,000 from the first report. Without a signature, the
    // expectation grows as transfers start and announce lengths. A chunked body adds only what it
    // received, so its first report cannot be ahead. Listed sizes of 7 would leave the expectation
    // below the bytes received if they were believed.
    const struct {
        const char* what;
        bool signed_list;
        std::vector<PatchListEntry> entries;
        // Whether every report expects the total from the first one on.
        bool total_known_at_once;
        // Whether the first report, after the first chunk, already expects more than it received.
        bool first_report_ahead = true;
    } cases[] = {
        {"signed list with sizes",
         true,
         {{1, "a.thor", digest_of(SizedPatchServer::content_of("a")), kSize},
          {2, "chunked.thor", digest_of(SizedPatchServer::content_of("c")), kSize}},
         true},
        {"unsigned, announced lengths", false, {{1, "a.thor"}, {2, "b.thor"}}, false},
        {"unsigned, a body without announced length",
         false,
         {{1, "a.thor"}, {2, "chunked.thor"}},
         false,
         false},
        // Without a signature a size token is not believed: the announced lengths count.
        {"unsigned, sizes listed",
         false,
         {{1, "a.thor", std::nullopt, 7}, {2, "b.thor", std::nullopt, 7}},
         false},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        // Every reading of the clock is two seconds on, so every chunk closes an interval and reports.
        auto now = std::chrono::steady_clock::time_point{};
        DownloadOptions options;
        options.signed_list = c.signed_list;
        // Two seconds per reading is more than the one-second interval, so every chunk produces a
        // report.
        options.clock = [&now] { return now += 2s; };
        auto downloaded = download_patches(reactor, server.base_url(), c.entries, folder.path(), events_,
                                           std::move(options));
        ASSERT_TRUE(downloaded) << c.what << ": " << downloaded.error().full();
        const auto reports = downloading_reports(events());
        // Each report must have received more than the one before, never more than it expects, and
        // never expect more than 600,000.
        ASSERT_GE(reports.size(), 2u) << c.what;
        if (c.first_report_ahead) {
            EXPECT_GT(reports.front().bytes_expected, reports.front().bytes_received) << c.what;
        }
        std::uint64_t received_before = 0;
        for (const auto& report : reports) {
            EXPECT_GT(report.bytes_received, received_before) << c.what;
            EXPECT_LE(report.bytes_received, report.bytes_expected) << c.what;
            EXPECT_LE(report.bytes_expected, kTotal) << c.what;
            if (c.total_known_at_once) {
                EXPECT_EQ(report.bytes_expected, kTotal) << c.what;
            }
            received_before = report.bytes_received;
        }
        // The last report shows all 600,000 bytes both received and expected.
        EXPECT_EQ(reports.back().bytes_received, kTotal) << c.what;
        EXPECT_EQ(reports.back().bytes_expected, kTotal) << c.what;
    }
}

TEST_F(PatchDownloadTest, CancellationWinsTheRaceAndAbandonsTheTransfers) {
    // All five files are held back, so no transfer can finish. The cancel is the only way for
    // run_until to end.
    for (const auto& entry : five_entries()) server_.hold_back(entry.file_name);
    auto [sender, receiver] = make_command_channel();
    // The waker lets a command sent from another thread wake the reactor's loop while it waits on
    // the network.
    receiver.set_waker(reactor_.waker());
    std::optional<std::variant<common::Result<std::vector<DownloadedPatch>>, common::Error>> winner;
    {
        // Built inside a block, so the download and its transfers are destroyed before the
        // assertions run.
        PatchDownload download(reactor_, server_.base_url(), five_entries(), scratch_.path(), events_);
        CancellationWait cancellation = wait_for_cancellation(receiver);
        // The cancel is sent while the loop waits on the network for the held-back answers.
        std::thread main_thread([&events = events_, sender = sender] {
            while (!events.try_next()) std::this_thread::yield();
            sender.send(patcher_command::CancelUpdate{});
        });
        winner = reactor_.run_until(
            first_of([&] { return download.poll(); }, [&] { return cancellation.poll(); }));
        // Joined inside the block, so the sending thread is done before the download is destroyed.
        main_thread.join();
    }
    ASSERT_EQ(winner->index(), 1u);
    EXPECT_EQ(std::get<1>(*winner), common::Error::canceled("Patching was canceled"));
    // 5.thor exists though its answer never came: a cancelled download leaves the files it had
    // started.
    EXPECT_TRUE(std::filesystem::exists(scratch_.path() / "5.thor"));
}

}  // namespace
}  // namespace halvern::patcher
