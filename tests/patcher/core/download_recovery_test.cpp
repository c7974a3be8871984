// Downloads against servers that misbehave on purpose: connections dropped halfway, ranges ignored, files
// changed between runs, error statuses, stalls. A patch is taken up where it stopped when its server
// still has the same file, and fetched from the next server once one has failed it.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "src/patcher/commands/cancellation.hpp"
#include "src/patcher/core/first_of.hpp"
#include "src/patcher/core/patch_download.hpp"
#include "src/patcher/core/resume_record.hpp"
#include "tests/support/archive_fixtures.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using testing::LocalHttpServer;

// What a server does with a request for a file.
enum class Behaviour {
    Serve,         // as asked, honouring a range whose If-Range still matches
    IgnoreRanges,  // always the whole file
    DropHalfway,   // sends half of what was asked, then closes the connection; serves the next request
    StallHalfway,  // sends half of what was asked, then nothing more
    Fail,          // answers 500
};

// Serves /patches/<name> with an ETag (or only a Last-Modified date) and counts the body bytes it sent.
class MisbehavingServer {
public:
    MisbehavingServer() {
        http_.routes().Get("/patches/(.*)",
                           [this](const httplib::Request& request, httplib::Response& response) {
                               answer(request, response);
                           });
        http_.start();
    }
    ~MisbehavingServer() {
        stopping_ = true;
        http_.stop();
    }

    void put(const std::string& name, std::string content, std::string validator = "\"v1\"") {
        std::lock_guard lock(mutex_);
        files_[name] = {std::move(content), std::move(validator)};
    }
    void behave(const std::string& name, Behaviour behaviour) {
        std::lock_guard lock(mutex_);
        behaviours_[name] = behaviour;
    }
    void validate_by_date_only() { by_date_ = true; }
    std::uint64_t bytes_sent() const { return *sent_; }
    std::vector<std::string> ranges_asked() {
        std::lock_guard lock(mutex_);
        return ranges_;
    }
    int requests_for(const std::string& name) {
        std::lock_guard lock(mutex_);
        return requests_[name];
    }
    config::PatchServerInfo info(const std::string& name) const {
        return {name, http_.url("/plist.txt"), http_.url("/patches/")};
    }
    transport::Url base() const { return *transport::Url::parse(http_.url("/patches/")); }

private:
    struct File {
        std::string content;
        std::string validator;
    };

    void answer(const httplib::Request& request, httplib::Response& response) {
        // cpp-httplib would cut the body to the asked range itself; this server decides on its own.
        const_cast<httplib::Request&>(request).ranges.clear();
        const std::string name = request.matches[1];
        std::unique_lock lock(mutex_);
        ++requests_[name];
        const Behaviour behaviour = behaviours_.contains(name) ? behaviours_[name] : Behaviour::Serve;
        if (behaviour == Behaviour::DropHalfway) behaviours_[name] = Behaviour::Serve;
        const auto file = files_.find(name);
        if (behaviour == Behaviour::Fail || file == files_.end()) {
            response.status = file == files_.end() ? 404 : 500;
            return;
        }
        const std::string content = file->second.content;
        const std::string validator = file->second.validator;
        const std::string range = request.get_header_value("Range");
        ranges_.push_back(range);
        lock.unlock();

        response.set_header(by_date_ ? "Last-Modified" : "ETag", validator);
        std::uint64_t offset = 0;
        if (!range.empty() && behaviour != Behaviour::IgnoreRanges &&
            request.get_header_value("If-Range") == validator) {
            offset = std::stoull(range.substr(std::string("bytes=").size()));
            if (offset >= content.size()) {
                response.status = 416;
                response.set_header("Content-Range", "bytes */" + std::to_string(content.size()));
                return;
            }
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                                     std::to_string(content.size() - 1) + "/" +
                                                     std::to_string(content.size()));
        }
        const std::string body = content.substr(offset);
        const bool cut = behaviour == Behaviour::DropHalfway || behaviour == Behaviour::StallHalfway;
        const std::size_t sent_before_cut = cut ? body.size() / 2 : body.size();
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [this, body, sent_before_cut, behaviour](std::size_t at, std::size_t, httplib::DataSink& sink) {
                if (at >= sent_before_cut) {
                    if (behaviour == Behaviour::StallHalfway) {
                        while (!stopping_) std::this_thread::sleep_for(10ms);
                    }
                    return false;
                }
                const std::size_t piece = std::min<std::size_t>(16 * 1024, sent_before_cut - at);
                if (!sink.write(body.data() + at, piece)) return false;
                *sent_ += piece;
                return true;
            });
    }

    std::mutex mutex_;
    std::map<std::string, File> files_;
    std::map<std::string, Behaviour> behaviours_;
    std::map<std::string, int> requests_;
    std::vector<std::string> ranges_;
    bool by_date_ = false;
    std::atomic<bool> stopping_ = false;
    std::shared_ptr<std::atomic<std::uint64_t>> sent_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    LocalHttpServer http_;
};

std::string patch_bytes(char fill, std::size_t size = 256 * 1024) {
    std::string bytes(size, fill);
    for (std::size_t i = 0; i < size; i += 997) bytes[i] = static_cast<char>(i / 997);
    return bytes;
}

crypto::Sha256Digest digest_of(std::string_view bytes) {
    crypto::Sha256 digest;
    digest.update(bytes);
    return digest.finish();
}

DownloadOptions tried_once(bool signed_list = false) {
    DownloadOptions options;
    options.signed_list = signed_list;
    options.retry = {1, 0ms};
    return options;
}

// Each test makes its reactor after its servers, so that it closes its connections before they stop.
class DownloadRecoveryTest : public ::testing::Test {
protected:
    ScratchFolder folder_;
    events::UiEventQueue events_;
};

// A first run breaks off halfway; the second run, against the server as the case leaves it, must give
// the right file, and the server must have sent about as much as the case says.
TEST_F(DownloadRecoveryTest, ASecondRunTakesUpWhatTheFirstLeftWhenTheServerAllows) {
    const std::string original = patch_bytes('a');
    const std::string changed = patch_bytes('b', original.size() + 1000);
    const std::size_t half = original.size() / 2;
    const struct Case {
        const char* what;
        std::function<void(MisbehavingServer&)> between_runs;
        std::string expected;
        std::size_t bytes_sent;  // by the server over both runs
        bool asks_for_rest;
    } cases[] = {
        {"the same file", [](MisbehavingServer&) {}, original, original.size(), true},
        {"the same file, dated only", [](MisbehavingServer& server) { server.validate_by_date_only(); },
         original, original.size(), true},
        {"ranges ignored",
         [](MisbehavingServer& server) { server.behave("p.thor", Behaviour::IgnoreRanges); }, original,
         half + original.size(), true},
        {"a changed file", [&](MisbehavingServer& server) { server.put("p.thor", changed, "\"v2\""); },
         changed, half + changed.size(), true},
    };
    for (const bool signed_list : {false, true}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + (signed_list ? ", signed" : "");
            ScratchFolder folder;
            MisbehavingServer server;
            transport::Reactor reactor;
            server.put("p.thor", original);
            server.behave("p.thor", Behaviour::DropHalfway);
            auto first = download_patches(reactor, server.base(), {{1, "p.thor", digest_of(original)}},
                                          folder.path(), events_, tried_once(signed_list));
            ASSERT_FALSE(first) << what;
            ASSERT_EQ(fs::file_size(folder.path() / "p.thor"), half) << what;

            c.between_runs(server);
            auto second = download_patches(reactor, server.base(), {{1, "p.thor", digest_of(c.expected)}},
                                           folder.path(), events_, tried_once(signed_list));
            ASSERT_TRUE(second) << what << ": " << second.error().full();
            EXPECT_TRUE(read_file(folder.path() / "p.thor") == c.expected) << what;
            EXPECT_EQ(server.bytes_sent(), c.bytes_sent) << what;
            EXPECT_EQ(server.ranges_asked().back(), "bytes=" + std::to_string(half) + "-") << what;
        }
    }
}

// A file that came whole in an earlier run that failed elsewhere costs nothing but a question.
TEST_F(DownloadRecoveryTest, AWholeFileFromBeforeIsCheckedNotFetched) {
    MisbehavingServer server;
    transport::Reactor reactor;
    const auto download = [&](const std::vector<PatchListEntry>& entries, DownloadOptions options) {
        return download_patches(reactor, server.base(), entries, folder_.path(), events_, std::move(options));
    };
    const std::string content = patch_bytes('w');
    server.put("w.thor", content);
    ASSERT_TRUE(download({{1, "w.thor"}}, tried_once()));
    const std::uint64_t sent_once = server.bytes_sent();
    for (const bool signed_list : {false, true}) {
        auto again = download({{1, "w.thor", digest_of(content)}}, tried_once(signed_list));
        ASSERT_TRUE(again) << again.error().full();
        EXPECT_TRUE(read_file(folder_.path() / "w.thor") == content);
    }
    EXPECT_EQ(server.bytes_sent(), sent_once);
    // What is on disk must still match: a file that does not, or that is longer than the server's, is
    // dropped and fetched again.
    std::string flipped = content;
    flipped[10] ^= 1;
    for (const std::string& on_disk : {flipped, content + "tail"}) {
        archive::testing::write_file(folder_.path() / "w.thor", on_disk);
        DownloadOptions options = tried_once(true);
        options.retry.attempts_per_server = 2;
        auto checked = download({{1, "w.thor", digest_of(content)}}, std::move(options));
        ASSERT_TRUE(checked) << checked.error().full();
        EXPECT_TRUE(read_file(folder_.path() / "w.thor") == content);
    }
}

// A transfer that fails is tried again on its server, taking up its partial file, then on the next
// server; the update fails only when every server failed, naming each attempt.
TEST_F(DownloadRecoveryTest, AFailedPatchIsTriedAgainThenFromTheOtherServers) {
    const std::string content = patch_bytes('f');
    const std::string other = patch_bytes('o');
    const struct Case {
        const char* what;
        Behaviour first_server;
        std::string first_content;
        bool second_has_it;
        std::string error;  // empty: downloaded, from the second server when the first failed
        int requests_to_first;
    } cases[] = {
        {"a dropped connection, taken up on the same server", Behaviour::DropHalfway, content, false, "", 2},
        {"an error status", Behaviour::Fail, content, true, "", 2},
        {"a stall", Behaviour::StallHalfway, content, true, "", 2},
        {"a file that does not match the signed list", Behaviour::Serve, other, true, "", 1},
        {"every server failing", Behaviour::Fail, content, false,
         "Failed to download file 'b.thor': first: Patch file 'b.thor' not found on the remote server: "
         "first: Patch file 'b.thor' not found on the remote server: second: Patch file 'b.thor' not found "
         "on the remote server: second: Patch file 'b.thor' not found on the remote server",
         2},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        MisbehavingServer first;
        MisbehavingServer second;
        transport::Reactor stalls_end_soon(
            {.connect_timeout = 1s, .low_speed_bytes_per_second = 200000, .low_speed_window = 1s});
        first.put("a.thor", "a");
        first.put("b.thor", c.first_content);
        first.behave("b.thor", c.first_server);
        if (c.second_has_it) second.put("b.thor", content);
        DownloadOptions options;
        options.signed_list = true;
        options.server_name = "first";
        options.other_servers = {second.info("second")};
        options.retry = {2, 1ms};
        auto downloaded = download_patches(stalls_end_soon, first.base(),
                                           {{1, "a.thor", digest_of("a")}, {2, "b.thor", digest_of(content)}},
                                           folder.path(), events_, std::move(options));
        if (c.error.empty()) {
            ASSERT_TRUE(downloaded) << c.what << ": " << downloaded.error().full();
            EXPECT_TRUE(read_file(folder.path() / "b.thor") == content) << c.what;
        } else {
            ASSERT_FALSE(downloaded) << c.what;
            EXPECT_EQ(downloaded.error().full(), c.error) << c.what;
        }
        EXPECT_EQ(first.requests_for("b.thor"), c.requests_to_first) << c.what;
    }
}

// The pause before a new attempt is a wait of the loop: a cancellation ends it at once.
TEST_F(DownloadRecoveryTest, CancellationEndsThePauseBeforeANewAttempt) {
    MisbehavingServer server;
    transport::Reactor reactor_;
    server.put("p.thor", "p");
    server.behave("p.thor", Behaviour::Fail);
    auto [sender, receiver] = make_command_channel();
    receiver.set_waker(reactor_.waker());
    DownloadOptions options;
    options.retry = {2, std::chrono::hours(1)};
    PatchDownload download(reactor_, server.base(), {{1, "p.thor"}}, folder_.path(), events_,
                           std::move(options));
    CancellationWait cancellation = wait_for_cancellation(receiver);
    std::thread canceller([&server, sender = sender] {
        while (server.requests_for("p.thor") == 0) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        sender.send(patcher_command::CancelUpdate{});
    });
    auto winner =
        reactor_.run_until(first_of([&] { return download.poll(); }, [&] { return cancellation.poll(); }));
    canceller.join();
    EXPECT_EQ(winner.index(), 1u);
    EXPECT_EQ(server.requests_for("p.thor"), 1);
}

TEST(ResumeRecord, OnlyAWellFormedPrintableRecordIsTakenBack) {
    ScratchFolder folder;
    const fs::path path = resume_record_path(folder.path() / "a.thor");
    EXPECT_EQ(path, folder.path() / "a.thor.validator");
    EXPECT_EQ(read_resume_record(path), std::nullopt);
    ASSERT_TRUE(write_resume_record(path, {"http://127.0.0.1/a.thor", "\"abc\""}));
    EXPECT_EQ(read_resume_record(path), (ResumeRecord{"http://127.0.0.1/a.thor", "\"abc\""}));
    const std::string bad[] = {"",
                               "url\n",
                               "url\n\"v\"",
                               "url\n\"v\"\nmore\n",
                               "url\n\"v\r\"\n",
                               "url\n\n",
                               std::string(kMaxResumeRecordBytes, 'u') + "\n\"v\"\n"};
    for (const std::string& text : bad) {
        archive::testing::write_file(path, text);
        EXPECT_EQ(read_resume_record(path), std::nullopt) << text.substr(0, 20);
    }

    EXPECT_EQ(validator_of("\"strong\"", "Mon, 14 Dec 2026 10:00:00 GMT"), "\"strong\"");
    EXPECT_EQ(validator_of("W/\"weak\"", "Mon, 14 Dec 2026 10:00:00 GMT"), "Mon, 14 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(validator_of("W/\"weak\"", std::nullopt), std::nullopt);
    EXPECT_EQ(validator_of("\"a\r\nX-Injected: 1\"", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace halvern::patcher
