/*
 * Drives select_patch_server and fetch_from_server against local HTTP servers whose answers each
 * test scripts. A server counts as available only when its list downloads with a success status
 * and, if the list has an entry, the first patch file answers too. Selection tries the preferred
 * server first, then every configured server in order, and keeps each failure as a cause. Commands
 * on the channel are read during selection; a cancel or quit ends it. With a ListTrust, the list
 * must also verify against its signature file, be valid UTF-8, carry one sequence line and be no
 * older than the lowest accepted sequence.
 */
#include "src/patcher/core/patch_server.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "src/patcher/transport/http_transfer.hpp"
#include "tests/support/endless_body.hpp"
#include "tests/support/local_http_server.hpp"

namespace halvern::patcher {
namespace {

using testing::EndlessBody;
using testing::LocalHttpServer;

// Three patch servers whose answers a test scripts; every GET of a patch list is recorded in order.
class PatchServersTest : public ::testing::Test {
protected:
    // The route handlers read these fields at request time, so a test may change them after
    // construction, right up to the fetch.
    struct Server {
        LocalHttpServer http;
        int list_status = 200;
        std::string list = "1 a.thor\n";
        std::string content_type = "text/plain";
        int patch_status = 200;
        // Served at "/list.txt.sig" when given.
        std::optional<std::string> signature;
    };

    // Names the servers s1, s2 and s3 and appends them to web_.patch_servers in that order, so
    // indexes into servers_ and into the configuration match. Handlers hold references into the
    // std::array, which never relocates its elements. They run on server threads, so attempts_ is
    // only touched under mutex_.
    PatchServersTest() {
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            Server& server = servers_[i];
            const std::string name = "s" + std::to_string(i + 1);
            server.http.routes().Get("/list.txt",
                                     [this, &server, name](const auto&, httplib::Response& response) {
                                         {
                                             std::lock_guard lock(mutex_);
                                             // Only list requests are recorded, so attempts()
                                             // shows which servers selection asked, not the
                                             // signature or patch requests.
                                             attempts_.push_back(name);
                                         }
                                         // The scripted body is sent even with an error status;
                                         // the failure tests show any such answer reads as a
                                         // missing list.
                                         response.status = server.list_status;
                                         response.set_content(server.list, server.content_type.c_str());
                                     });
            server.http.routes().Get("/list.txt.sig", [&server](const auto&, httplib::Response& response) {
                if (!server.signature) {
                    response.status = 404;
                    return;
                }
                response.set_content(*server.signature, "text/plain");
            });
            // Every patch path answers the same body, so only patch_status decides whether the
            // first-patch probe succeeds.
            server.http.routes().Get("/patches/(.*)", [&server](const auto&, httplib::Response& response) {
                response.status = server.patch_status;
                response.set_content("archive", "application/octet-stream");
            });
            server.http.start();
            // The patch base ends in '/patches/', so the probe url is that base followed by the
            // first file name, as the 404 errors show.
            web_.patch_servers.push_back({name, server.http.url("/list.txt"), server.http.url("/patches/")});
        }
    }

    // Returns a copy under the lock, because server threads may still be appending.
    std::vector<std::string> attempts() {
        std::lock_guard lock(mutex_);
        return attempts_;
    }

    // Selection reads from the receiving end; tests send through commands_.first.
    auto select() { return select_patch_server(reactor_, web_, commands_.second); }

    // Declared before servers_, so the mutex and log outlive the servers whose handlers use them.
    std::mutex mutex_;
    std::vector<std::string> attempts_;
    std::array<Server, 3> servers_;
    config::WebConfiguration web_;
    transport::Reactor reactor_;
    std::pair<CommandSender, CommandReceiver> commands_ = make_command_channel();
};

const common::Error kNoServer("None of the patch servers are available at the moment");

// s2 is asked first as the preferred server, then all three in configuration order, so it is tried
// twice.
TEST_F(PatchServersTest, AllDownTriesThePreferredThenEveryServerInOrder) {
    for (auto& server : servers_) server.list_status = 500;
    web_.preferred_patch_server = "s2";
    auto selection = select();
    ASSERT_FALSE(selection);
    EXPECT_EQ(selection.error().message(), "None of the patch servers are available at the moment");
    EXPECT_EQ(attempts(), (std::vector<std::string>{"s2", "s1", "s2", "s3"}));
}

// s1's list is missing, s2's list loads but its first patch is missing, and s3 is stopped. With s3
// preferred it is tried first and again last, giving four causes in the order tried, each prefixed
// by the server name. Only the start of the connection errors is compared.
TEST_F(PatchServersTest, NoServerAvailableGivesEachServersErrorInTheOrderTried) {
    servers_[0].list_status = 404;
    servers_[1].patch_status = 404;
    servers_[2].http.stop();
    web_.preferred_patch_server = "s3";
    auto selection = select();
    ASSERT_FALSE(selection);
    const auto& failed = selection.error();
    EXPECT_EQ(failed.message(), "None of the patch servers are available at the moment");
    const auto causes = failed.causes();
    ASSERT_EQ(causes.size(), 4u);
    const std::string unreachable = "s3: Failed to retrieve the patch list: Failed to GET URL: ";
    EXPECT_EQ(causes[0].substr(0, unreachable.size()), unreachable);
    EXPECT_EQ(causes[1],
              "s1: Failed to retrieve the patch list: Patch list file not found on the remote server");
    EXPECT_EQ(causes[2],
              "s2: HTTP status client error (404) for url (" + web_.patch_servers[1].patch_url + "a.thor)");
    EXPECT_EQ(causes[3].substr(0, unreachable.size()), unreachable);
}

// s1 answers, so s3 is never asked and the result carries s1's patch base and parsed list.
TEST_F(PatchServersTest, PreferredDownFallsBackToTheFirstThatAnswers) {
    servers_[1].list_status = 404;
    web_.preferred_patch_server = "s2";
    auto selection = select();
    ASSERT_TRUE(selection);
    EXPECT_EQ(attempts(), (std::vector<std::string>{"s2", "s1"}));
    EXPECT_EQ(selection->patch_base_url.text(), web_.patch_servers[0].patch_url);
    EXPECT_EQ(selection->patch_list, (std::vector<PatchListEntry>{{1, "a.thor"}}));
}

// 'S2' matches no server name exactly, so no extra first try happens.
TEST_F(PatchServersTest, UnknownPreferredNameTriesTheServersInOrder) {
    for (auto& server : servers_) server.list_status = 500;
    web_.preferred_patch_server = "S2";
    EXPECT_FALSE(select());
    EXPECT_EQ(attempts(), (std::vector<std::string>{"s1", "s2", "s3"}));
}

// The preferred server answers on the first try, so s1 and s2 are never asked.
TEST_F(PatchServersTest, AnsweringPreferredServerWinsOverEarlierOnes) {
    web_.preferred_patch_server = "s3";
    auto selection = select();
    ASSERT_TRUE(selection);
    EXPECT_EQ(attempts(), (std::vector<std::string>{"s3"}));
}

// s1's list loads, but the probe for 'a.thor' fails, so selection moves on to s2.
TEST_F(PatchServersTest, MissingFirstPatchMakesTheServerUnavailable) {
    servers_[0].patch_status = 404;
    auto selection = select();
    ASSERT_TRUE(selection);
    EXPECT_EQ(attempts(), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(selection->patch_base_url.text(), web_.patch_servers[1].patch_url);
}

// The queued StartUpdate is read and dropped without effect. The pre-routing handler queues a
// CancelUpdate while s2's list request is being served. Returning Unhandled lets the normal
// /list.txt route still answer. The cancel is seen before another server is tried, so only s2 is
// recorded.
TEST_F(PatchServersTest, OtherCommandsAreDroppedAndCancellationStopsTheChoice) {
    servers_[0].list_status = 500;
    servers_[1].list_status = 500;
    web_.preferred_patch_server = "s2";
    commands_.first.send(patcher_command::StartUpdate{});
    // The preferred server's answer comes with a cancellation: no other server is tried.
    servers_[1].http.routes().set_pre_routing_handler([this](const auto&, auto&) {
        commands_.first.send(patcher_command::CancelUpdate{});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto selection = select();
    ASSERT_FALSE(selection);
    EXPECT_EQ(selection.error(), common::Error::canceled("Patching was canceled"));
    EXPECT_EQ(attempts(), (std::vector<std::string>{"s2"}));
}

// Takes every request and then says nothing until the test ends; after 20 s at most it lets go, so that
// a client that would wait forever fails instead of hanging the tests.
class SilentServer {
public:
    // Each request blocks its handler thread until released_ is set or 20 seconds pass. The
    // predicate guards against spurious wake-ups, and the 503 is sent only afterwards.
    SilentServer() {
        http_.routes().Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            released_changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            response.status = 503;
        });
        http_.start();
    }
    // The flag is set under the lock and then notified, so a handler cannot miss the release.
    // Blocked handlers are released before the server is stopped.
    ~SilentServer() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_changed_.notify_all();
        http_.stop();
    }
    config::PatchServerInfo info() { return {"silent", http_.url("/list.txt"), http_.url("/patches/")}; }

private:
    std::mutex mutex_;
    std::condition_variable released_changed_;
    bool released_ = false;
    // Declared last, so it is destroyed before the mutex, condition variable and flag its handlers
    // wait on.
    LocalHttpServer http_;
};

// For both cancel and quit, a thread sends the command after 200 ms while the only server holds
// the list request. set_waker gives the receiver the reactor's waker so a send can interrupt the
// blocked transfer. A fresh channel each round keeps a quit flag from leaking into the next round.
// The join before the checks ensures the send happened.
TEST_F(PatchServersTest, CancelOrQuitEndsTheChoiceWhileAServerIsSilent) {
    for (const PatcherCommand& command :
         {PatcherCommand(patcher_command::CancelUpdate{}), PatcherCommand(patcher_command::Quit{})}) {
        SilentServer silent;
        web_.patch_servers = {silent.info()};
        commands_ = make_command_channel();
        commands_.second.set_waker(reactor_.waker());
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            commands_.first.send(command);
        });
        auto selection = select();
        canceller.join();
        ASSERT_FALSE(selection);
        EXPECT_EQ(selection.error(), common::Error::canceled("Patching was canceled"));
        EXPECT_EQ(commands_.second.quit_received(), std::holds_alternative<patcher_command::Quit>(command));
        commands_.second.set_waker({});
    }
}

// The silent server accepts the connection but sends nothing, so the 1-byte-per-second limit over
// a 1-second window aborts the transfer long before the server's 20-second release. The causes run
// from the GET failure down to a transport detail containing 'too slow'.
TEST_F(PatchServersTest, ASilentServerEndsAsAnErrorUnderTheLowSpeedLimit) {
    SilentServer silent;
    transport::Reactor reactor({.connect_timeout = std::chrono::seconds(1),
                                .low_speed_bytes_per_second = 1,
                                .low_speed_window = std::chrono::seconds(1)});
    auto selection = fetch_from_server(reactor, silent.info());
    ASSERT_FALSE(selection);
    EXPECT_EQ(selection.error().message(), "Failed to retrieve the patch list");
    EXPECT_EQ(selection.error().causes().at(0), "Failed to GET URL");
    EXPECT_NE(selection.error().causes().at(1).find("too slow"), std::string::npos)
        << selection.error().full();
}

// Dropping the only sender closes the channel, and selection notices this before any request, so
// no list is fetched.
TEST_F(PatchServersTest, ClosedChannelStopsTheChoice) {
    for (auto& server : servers_) server.list_status = 500;
    { CommandSender gone = std::move(commands_.first); }
    auto selection = select();
    ASSERT_FALSE(selection);
    EXPECT_EQ(selection.error(), common::Error("Channel was closed"));
    EXPECT_TRUE(attempts().empty());
}

// With no servers configured there is nothing to try, and the error is exactly kNoServer.
TEST_F(PatchServersTest, NoServersConfigured) {
    web_.patch_servers.clear();
    auto selection = select();
    ASSERT_FALSE(selection);
    EXPECT_EQ(selection.error(), kNoServer);
}

// error is a fmt format string; '{}' is replaced by the probe url, the patch base plus 'a.thor'.
struct FetchFailureCase {
    int list_status;
    int patch_status;
    std::string error;
    friend void PrintTo(const FetchFailureCase& test_case, std::ostream* out) {
        *out << std::to_string(test_case.list_status) + "/" + std::to_string(test_case.patch_status);
    }
};

class FetchFromServerFailureTest : public PatchServersTest,
                                   public ::testing::WithParamInterface<FetchFailureCase> {};

// fetch_from_server checks one server without selection. Any failing list status reads as 'not
// found'. A failing probe reports its status class and the probe url.
TEST_P(FetchFromServerFailureTest, GivesTheErrorChain) {
    servers_[0].list_status = GetParam().list_status;
    servers_[0].patch_status = GetParam().patch_status;
    auto selection = fetch_from_server(reactor_, web_.patch_servers[0]);
    ASSERT_FALSE(selection);
    EXPECT_EQ(selection.error().full(),
              fmt::format(fmt::runtime(GetParam().error), web_.patch_servers[0].patch_url + "a.thor"));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, FetchFromServerFailureTest,
    ::testing::Values(
        FetchFailureCase{404, 200,
                         "Failed to retrieve the patch list: Patch list file not found on the remote server"},
        FetchFailureCase{500, 200,
                         "Failed to retrieve the patch list: Patch list file not found on the remote server"},
        FetchFailureCase{200, 404, "HTTP status client error (404) for url ({})"},
        FetchFailureCase{200, 503, "HTTP status server error (503) for url ({})"}));

// A body with no numbered lines parses to an empty list, and with no first entry there is no
// probe, so the missing patches do not matter.
TEST_F(PatchServersTest, EmptyOrUselessListSkipsTheProbe) {
    servers_[0].list = "<html>Not a list</html>";
    servers_[0].patch_status = 404;
    auto selection = fetch_from_server(reactor_, web_.patch_servers[0]);
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->patch_list.empty());
}

// Sixteen bytes of UTF-16 big-endian for '2 a.thor', a zero byte before each ASCII character. The
// explicit length is needed because the text starts with a NUL. Splitting "\0" from "2" stops the
// escape from absorbing the digit as an octal escape.
TEST_F(PatchServersTest, DecodesTheListByItsCharset) {
    servers_[0].list = std::string(
        "\0"
        "2\0 \0a\0.\0t\0h\0o\0r",
        16);
    servers_[0].content_type = "text/plain; charset=utf-16be";
    auto selection = fetch_from_server(reactor_, web_.patch_servers[0]);
    ASSERT_TRUE(selection) << selection.error().full();
    EXPECT_EQ(selection->patch_list, (std::vector<PatchListEntry>{{2, "a.thor"}}));
}

// The body is decoded by the charset in the content type, and the name arrives as UTF-8, as the
// expected entry shows.
TEST_F(PatchServersTest, ALegacyCharsetListKeepsItsNonAsciiNames) {
    servers_[0].list = "3 \xC7\xD1\xB1\xDB.thor\n";
    servers_[0].content_type = "text/plain; charset=euc-kr";
    auto selection = fetch_from_server(reactor_, web_.patch_servers[0]);
    ASSERT_TRUE(selection) << selection.error().full();
    EXPECT_EQ(selection->patch_list, (std::vector<PatchListEntry>{{3, "한글.thor"}}));
}

// The provider announces 100 bytes, writes 9 and returns false, ending the connection early. The
// short body fails the fetch instead of being parsed as a partial list.
TEST_F(PatchServersTest, ABodyCutShortIsAnInvalidBody) {
    LocalHttpServer cut_short;
    cut_short.routes().Get("/list.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100, "text/plain",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("1 a.thor\n", 9);
                                          return false;  // drops the connection before the announced length
                                      });
    });
    cut_short.start();
    auto selection = fetch_from_server(reactor_, {"x", cut_short.url("/list.txt"), cut_short.url("/")});
    ASSERT_FALSE(selection);
    EXPECT_EQ(selection.error().message(), "Failed to retrieve the patch list");
    EXPECT_EQ(selection.error().causes().front(), "Invalid responde body");
}

// URLs are parsed before any request. Text with no scheme fails as the list url, and a relative
// base fails as the patch url, each error naming its configuration key. A stopped server fails at
// the GET.
TEST_F(PatchServersTest, BadUrlsAndUnreachableServers) {
    config::PatchServerInfo bad_list{"x", "not a url", "http://127.0.0.1/"};
    EXPECT_EQ(fetch_from_server(reactor_, bad_list).error().message(), "Failed to parse 'plist_url'");
    config::PatchServerInfo bad_patches{"x", web_.patch_servers[0].plist_url, "patches/"};
    EXPECT_EQ(fetch_from_server(reactor_, bad_patches).error().message(), "Failed to parse 'patch_url'");

    servers_[2].http.stop();
    auto unreachable = fetch_from_server(reactor_, web_.patch_servers[2]);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().message(), "Failed to retrieve the patch list");
    EXPECT_EQ(unreachable.error().causes().front(), "Failed to GET URL");
}

// The signature file holds the text form of a signature over the exact list bytes, plus a newline.
// Call publish after changing a list, since a signature over older bytes does not verify.
class SignedListTest : public PatchServersTest {
protected:
    void sign_list(Server& server, const crypto::SecretKey& key) {
        server.signature = crypto::to_text(crypto::sign(server.list, key)) + "\n";
    }
    void publish(Server& server, const std::string& list) {
        server.list = list;
        sign_list(server, key_);
    }
    // A lowest_sequence of 0 accepts any sequence number.
    auto fetch(std::size_t server, std::uint64_t lowest_sequence = 0) {
        return fetch_from_server(reactor_, web_.patch_servers[server],
                                 ListTrust{key_.public_key(), lowest_sequence});
    }

    // A new key pair for each test, so every ListTrust here accepts only this public key.
    crypto::SecretKey key_ = crypto::generate_secret_key();
};

// The CRLF line ends are part of the signed bytes and still parse. The result keeps the digest,
// the size of 9 and the sequence of 7.
TEST_F(SignedListTest, ASignedListVerifiesAndKeepsItsDigestsSizesAndSequence) {
    publish(servers_[0],
            "#sequence 7\r\n1 a.thor sha256:AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tk= size:9\r\n");
    auto selection = fetch(0);
    ASSERT_TRUE(selection) << selection.error().full();
    ASSERT_EQ(selection->patch_list.size(), 1u);
    EXPECT_TRUE(selection->patch_list[0].sha256);
    EXPECT_EQ(selection->patch_list[0].size, 9u);
    EXPECT_EQ(selection->list_sequence, 7u);
}

// A list is accepted only if its sequence is at least lowest_sequence: 4 against 5 is refused, 4
// against 4 accepted. In selection the refusal makes s1 unavailable, so s2, which publishes 5, is
// chosen.
TEST_F(SignedListTest, AnOlderListIsRefusedAsUnavailableAndAnEqualOneAccepted) {
    publish(servers_[0], "#sequence 4\n1 a.thor\n");
    const auto older = fetch(0, 5);
    ASSERT_FALSE(older);
    EXPECT_EQ(older.error().full(),
              "The patch list is older than the one already applied: its sequence number is 4, the list "
              "applied last had 5");
    const auto same = fetch(0, 4);
    ASSERT_TRUE(same) << same.error().full();
    EXPECT_EQ(same->list_sequence, 4u);

    // A mirror that still serves the older list is skipped for one that is up to date.
    publish(servers_[1], "#sequence 5\n1 a.thor\n2 b.thor\n");
    auto selection = select_patch_server(reactor_, web_, commands_.second, ListTrust{key_.public_key(), 5});
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->patch_base_url.text(), web_.patch_servers[1].patch_url);
    EXPECT_EQ(selection->list_sequence, 5u);
}

// Once signed, the bytes are parsed as UTF-8 whatever charset the header names, so the parsed
// bytes are the verified ones. The list is republished unchanged each round.
TEST_F(SignedListTest, ASignedListIsReadAsUtf8WhateverItsContentTypeSays) {
    for (const char* charset : {"utf-16le", "replacement", "euc-kr", "windows-1252"}) {
        publish(servers_[0], "#sequence 1\n3 \xED\x95\x9C\xEA\xB8\x80.thor\n");
        servers_[0].content_type = std::string("text/plain; charset=") + charset;
        auto selection = fetch(0);
        ASSERT_TRUE(selection) << charset << ": " << selection.error().full();
        EXPECT_EQ(selection->patch_list, (std::vector<PatchListEntry>{{3, "한글.thor"}})) << charset;
    }
}

// Each rule fails the whole fetch with its own error: no sequence line, two of them, a malformed
// one, and invalid UTF-8 on a line counted from one. A UTF-16 byte order mark at the start is also
// not UTF-8.
TEST_F(SignedListTest, ASignedListMustBeUtf8AndCarryOneSequenceLine) {
    const struct {
        std::string list;
        std::string error;
    } cases[] = {
        {"1 a.thor\n", "The signed patch list has no sequence line"},
        {"#sequence 1\n1 a.thor\n#sequence 2\n",
         "The patch list has more than one sequence line (lines 1 and 3)"},
        {"#sequence one\n1 a.thor\n", "Line 1 of the patch list is not '#sequence NUMBER'"},
        {"#sequence 1\n1 a.thor\n2 \xC7\xD1.thor\n", "Line 3 of the signed patch list is not valid UTF-8"},
        {"\xFF\xFE#sequence 1\n", "Line 1 of the signed patch list is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        publish(servers_[0], c.list);
        auto selection = fetch(0);
        ASSERT_FALSE(selection) << c.list;
        EXPECT_EQ(selection.error().full(), c.error) << c.list;
    }
}

// Each case floods one path with an EndlessBody, with or without an announced length, while other
// paths answer a short list. The list stops at kMaxPatchListBytes and the signature at
// kMaxSignatureBytes. The error then carries the body_limit_error text under the matching prefix.
TEST_F(SignedListTest, AnEndlessListOrSignatureEndsAtItsLimit) {
    struct Case {
        const char* path;
        std::uint64_t limit;
        std::string error_prefix;
        std::optional<std::uint64_t> announced;
    };
    const Case cases[] = {
        {"/list.txt", kMaxPatchListBytes, "Failed to retrieve the patch list: ", std::nullopt},
        {"/list.txt", kMaxPatchListBytes, "Failed to retrieve the patch list: ", EndlessBody::kCap},
        {"/list.txt.sig", kMaxSignatureBytes, "Failed to retrieve the patch list signature: ", std::nullopt},
    };
    for (const auto& c : cases) {
        testing::EndlessBody endless;
        {
            LocalHttpServer flooding;
            flooding.routes().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
                if (request.path == c.path) {
                    endless.serve(response, "text/plain", c.announced);
                } else {
                    response.set_content("#sequence 1\n", "text/plain");
                }
            });
            flooding.start();
            auto selection =
                fetch_from_server(reactor_, {"flood", flooding.url("/list.txt"), flooding.url("/")},
                                  ListTrust{key_.public_key()});
            ASSERT_FALSE(selection) << c.path;
            EXPECT_EQ(selection.error().full(),
                      c.error_prefix + transport::body_limit_error(flooding.url(c.path), c.limit))
                << c.path;
        }
        // The transfer stopped at the limit: the server could send little more than its socket buffers.
        EXPECT_LT(endless.sent(), EndlessBody::kCap / 4) << c.path;
    }
    // These strings show kMaxPatchListBytes as 4 MiB and kMaxSignatureBytes as 4 KiB in the
    // message.
    EXPECT_EQ(transport::body_limit_error("http://x/l", kMaxPatchListBytes),
              "The answer from http://x/l is larger than the limit of 4 MiB");
    EXPECT_EQ(transport::body_limit_error("http://x/l.sig", kMaxSignatureBytes),
              "The answer from http://x/l.sig is larger than the limit of 4 KiB");
}

// Each case resets the list and signature before arranging its own, so no case sees another's
// state. A changed byte and a foreign key give the same mismatch error. A missing file gives
// not-found, and a body that is not a 64-byte Base64 signature fails to parse.
TEST_F(SignedListTest, ListsThatDoNotVerifyAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Server&)> arrange;
        std::string error;
    };
    const std::string mismatch = "The patch list's signature does not match the configured public key";
    const Case cases[] = {
        {"a byte of the list changed",
         [&](Server& server) {
             sign_list(server, key_);
             // The signature covers the list as it was before this change, so verification fails.
             server.list[0] = '2';
         },
         mismatch},
        {"signed with another key", [&](Server& server) { sign_list(server, crypto::generate_secret_key()); },
         mismatch},
        {"no signature", [](Server&) {},
         "Failed to retrieve the patch list signature: Patch list signature file not found on the remote "
         "server"},
        {"not a signature", [](Server& server) { server.signature = "<html>hello</html>"; },
         "Invalid patch list signature: A signature is not 64 bytes in Base64"},
    };
    for (const auto& c : cases) {
        servers_[0].signature.reset();
        servers_[0].list = "1 a.thor\n";
        c.arrange(servers_[0]);
        auto selection = fetch(0);
        ASSERT_FALSE(selection) << c.what;
        EXPECT_EQ(selection.error().full(), c.error) << c.what;
    }
}

// s1's list is signed with a foreign key, so it fails verification, counts as unavailable, and the
// search goes on to s2.
TEST_F(SignedListTest, AServerWhoseListDoesNotVerifyCountsAsUnavailable) {
    servers_[0].list = "#sequence 1\n1 a.thor\n";
    sign_list(servers_[0], crypto::generate_secret_key());
    publish(servers_[1], "#sequence 1\n1 a.thor\n");
    auto selection = select_patch_server(reactor_, web_, commands_.second, ListTrust{key_.public_key()});
    ASSERT_TRUE(selection);
    EXPECT_EQ(attempts(), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(selection->patch_base_url.text(), web_.patch_servers[1].patch_url);
}

// With no ListTrust the missing signature file does no harm and the sequence line is just a
// non-entry, so list_sequence stays empty. The digest and size are still parsed.
TEST_F(SignedListTest, WithoutAKeyTheSignatureIsNotFetchedAndTheSequenceIgnored) {
    servers_[0].list = "#sequence 3\n1 a.thor sha256:AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tk= size:4\n";
    auto selection = fetch_from_server(reactor_, web_.patch_servers[0]);
    ASSERT_TRUE(selection) << selection.error().full();
    EXPECT_EQ(selection->patch_list[0].file_name, "a.thor");
    EXPECT_EQ(selection->list_sequence, std::nullopt);
}

}  // namespace
}  // namespace halvern::patcher
