// Asking the download service, downloading the installer, and checking its length and digest, against a
// local server playing both.

#include "src/webview2/download_runtime.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "src/patcher/transport/http_transfer.hpp"
#include "src/webview2/provisioning_messages.hpp"
#include "src/webview2/runtime_version.hpp"
#include "tests/support/endless_body.hpp"
#ifndef _WIN32
#include "tests/support/refusing_port.hpp"
#endif
#include "tests/support/loopback_proxy.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/webview2/download_service.hpp"

namespace halvern::webview2 {
namespace {

namespace fs = std::filesystem;
using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
using testing::DownloadService;

// SHA-256 of "abc" (FIPS 180-4 example) in Base64 and in hexadecimal.
constexpr const char* kAbcDigest = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
// The same digest in hexadecimal. A record carrying this form fails as a checksum mismatch, so
// only the Base64 form matches.
constexpr const char* kAbcHexDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The file record a query for X64 must pick; the matching ignores case, as the lower-case case
// shows.
constexpr const char* kWanted = "MicrosoftEdge_X64_109.0.1518.140.exe";

// One service record as JSON text. Extra members are put before the closing brace and must start
// with a comma.
std::string record(const std::string& file_id, const std::string& url, const std::string& extra = "") {
    return R"({"FileId": ")" + file_id + R"(", "Url": ")" + url + "\"" + extra + "}";
}

// Each test runs against a DownloadService that answers both the query and the installer request.
// TMPDIR points at a scratch folder, so the installer lands at installer_path(), and state_
// collects the progress reports.
class Provisioning : public ::testing::Test {
protected:
    void SetUp() override { environment_.set("TMPDIR", temp_.path().string()); }

    // Queries the local service instead of the real one, optionally with a configured installer.
    common::Result<DownloadInfo> query(Architecture architecture,
                                       const ConfiguredInstaller& configured = {}) {
        return query_download_info(architecture, configured, service_.origin());
    }
    // Runs the whole sequence for X64: query, download and verification.
    common::Result<fs::path> download(const ConfiguredInstaller& configured = {}) {
        return download_runtime(Architecture::X64, configured, state_, service_.origin());
    }
    fs::path installer_path() const { return temp_ / "Halvern_WebView2_109.0.1518.140.exe"; }

    ScratchFolder temp_;
    testing::ScopedEnvironment environment_;
    DownloadService service_;
    progress::ProgressState state_{"preparing"};
};

// Both architectures must send a POST with an empty JSON object body. The target holds the
// lower-case architecture tag and the pinned version.
TEST_F(Provisioning, TheServiceIsAskedWithTheExactRequest) {
    for (const auto architecture : {Architecture::X86, Architecture::X64}) {
        // An empty array makes the query fail; only the request it sent is checked.
        service_.answer("[]");
        (void)query(architecture);
        const auto request = service_.last_request();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target,
                  "/api/v1.1/internal/contents/Browser/namespaces/Default/names/"
                  "msedgewebview-stable-win7and8-" +
                      std::string(lower_tag(architecture)) +
                      "/versions/109.0.1518.140/files?action=GenerateDownloadInfo&"
                      "foregroundPriority=true");
        EXPECT_EQ(request.content_type, "application/json");
        EXPECT_EQ(request.body, "{}");
    }
}

// Cases with an empty url expect an error. The size and the Sha256 digest are optional and copied
// as given, other keys are skipped, and the first matching record wins. A missing match, a
// non-array answer, a record without Url, a negative size, text that is not JSON and an error
// status each fail with their own message.
TEST_F(Provisioning, TheServiceAnswerGivesTheWantedFile) {
    const struct {
        const char* what;
        std::string answer;
        int status;
        std::string url;  // empty: an error is expected
        std::optional<std::uint64_t> size;
        std::optional<std::string> sha256;
        std::string error;
    } cases[] = {
        {"name in lower case, other keys ignored",
         "[" + record("other.exe", "http://o/") + "," +
             record("microsoftedge_x64_109.0.1518.140.exe", "http://i/",
                    R"(, "SizeInBytes": 3, "Hashes": {"Sha256": "abc=", "Sha1": "x"}, "Extra": [1])") +
             "]",
         200, "http://i/", 3, "abc=", ""},
        {"the first match wins",
         "[" + record(kWanted, "http://a/") + "," + record(kWanted, "http://b/") + "]", 200, "http://a/",
         std::nullopt, std::nullopt, ""},
        {"size without hashes", "[" + record(kWanted, "http://i/", R"(, "SizeInBytes": 2000)") + "]", 200,
         "http://i/", 2000, std::nullopt, ""},
        {"hashes without a digest", "[" + record(kWanted, "http://i/", R"(, "Hashes": {})") + "]", 200,
         "http://i/", std::nullopt, std::nullopt, ""},
        {"missing file", "[" + record("MicrosoftEdge_X86_109.0.1518.140.exe", "http://i/") + "]", 200, "",
         std::nullopt, std::nullopt,
         "MicrosoftEdge_X64_109.0.1518.140.exe is not offered by Microsoft anymore"},
        {"not an array", record(kWanted, "http://i/"), 200, "", std::nullopt, std::nullopt,
         "Unexpected answer from Microsoft download service: expected an array of file records"},
        {"record without Url", R"([{"FileId": "x"}])", 200, "", std::nullopt, std::nullopt,
         "Unexpected answer from Microsoft download service: Url is missing or not a string"},
        {"negative size", "[" + record(kWanted, "http://i/", R"(, "SizeInBytes": -1)") + "]", 200, "",
         std::nullopt, std::nullopt,
         "Unexpected answer from Microsoft download service: SizeInBytes is not an unsigned 64-bit number"},
        {"not JSON", "<html>", 200, "", std::nullopt, std::nullopt,
         "Unexpected answer from Microsoft download service: [json.exception.parse_error"},
        {"error status", "[]", 500, "", std::nullopt, std::nullopt,
         "HTTP status server error (500) for url (http"},
    };
    for (const auto& c : cases) {
        service_.answer(c.answer, c.status);
        const auto info = query(Architecture::X64);
        if (c.url.empty()) {
            ASSERT_FALSE(info) << c.what;
            // rfind(c.error, 0) is 0 only when the message starts with c.error, so only the stable
            // prefix of the library's longer text is pinned.
            EXPECT_EQ(info.error().full().rfind(c.error, 0), 0u) << c.what << ": " << info.error().full();
            continue;
        }
        ASSERT_TRUE(info) << c.what << ": " << info.error().full();
        EXPECT_EQ(info->url, c.url) << c.what;
        EXPECT_EQ(info->size, c.size) << c.what;
        EXPECT_EQ(info->sha256, c.sha256) << c.what;
    }
}

// A configured address that is not blank skips the service, and the scheme is compared without
// case. Plain http needs a configured digest, and the error names the setting to fill in. A
// whitespace-only address counts as unset. A configured address never yields a size.
TEST_F(Provisioning, AConfiguredAddressIsUsedWithoutAskingTheService) {
    const struct {
        const char* what;
        ConfiguredInstaller configured;
        bool service_asked;
        const char* error;
    } cases[] = {
        {"https without digest", {"https://cdn.example/i.exe", std::nullopt}, false, nullptr},
        {"scheme in capitals", {"HTTPS://cdn.example/i.exe", std::nullopt}, false, nullptr},
        {"http with digest", {"http://cdn.example/i.exe", kAbcDigest}, false, nullptr},
        {"white space only", {"   ", std::nullopt}, true, nullptr},
        {"http without digest",
         {"http://cdn.example/i.exe", std::nullopt},
         false,
         "set webview2.win7_x64_sha256"},
    };
    for (const auto& c : cases) {
        service_.answer("[" + record(kWanted, "https://service/i.exe") + "]");
        // The count before the query lets each case check whether this query alone reached the
        // service.
        const int before = service_.request_count();
        const auto info = query(Architecture::X64, c.configured);
        EXPECT_EQ(service_.request_count() - before, c.service_asked ? 1 : 0) << c.what;
        if (c.error != nullptr) {
            ASSERT_FALSE(info) << c.what;
            EXPECT_NE(info.error().full().find(c.error), std::string::npos) << info.error().full();
            continue;
        }
        ASSERT_TRUE(info) << c.what << ": " << info.error().full();
        EXPECT_EQ(info->url, c.service_asked ? "https://service/i.exe" : *c.configured.url) << c.what;
        EXPECT_EQ(info->size, std::nullopt) << c.what;
        EXPECT_EQ(info->sha256, c.service_asked ? std::nullopt : c.configured.sha256) << c.what;
    }
}

#ifndef _WIN32
// Made with the POSIX socket calls.
TEST_F(Provisioning, AnUnreachableServiceIsNamed) {
    // A port that refuses connections must give the plain message plus exactly one cause
    // underneath it.
    const patcher::testing::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);

    const auto info = query_download_info(Architecture::X86, {}, refusing.url(""));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message(), "Cannot reach Microsoft download service");
    EXPECT_EQ(info.error().causes().size(), 1u);
}
#endif

// The record gives the size and digest of "abc", so both checks pass. The final snapshot reaches
// 1000 thousandths, and 3 bytes show as 0.0 of 0.0 because the counts are in MiB with one decimal.
TEST_F(Provisioning, TheInstallerIsDownloadedAndVerified) {
    service_.answer(
        "[" +
        record(kWanted, service_.installer_url(),
               R"(, "SizeInBytes": 3, "Hashes": {"Sha256": ")" + std::string(kAbcDigest) + "\"}") +
        "]");
    service_.serve_installer("abc");

    const auto path = download();
    ASSERT_TRUE(path) << path.error().full();
    EXPECT_EQ(*path, installer_path());
    EXPECT_EQ(read_file(*path), "abc");
    EXPECT_EQ(state_.take_change(),
              (progress::ProgressState::Snapshot{
                  fmt::format(provisioning_messages::kDownloadingOfTotal, RUNTIME_VERSION, 0.0, 0.0), 1000}));
}

// libcurl takes the proxy from http_proxy; the service itself, which the proxy never forwards to, sees
// nothing.
TEST_F(Provisioning, TheServiceAndTheInstallerGoThroughTheProxyOfTheEnvironment) {
    // The proxy answers by full URL, so the service route is given without its query string.
    const std::string service_url =
        service_.origin() +
        "/api/v1.1/internal/contents/Browser/namespaces/Default/names/msedgewebview-stable-win7and8-x64/"
        "versions/109.0.1518.140/files";
    patcher::testing::LoopbackProxy proxy(
        {{service_url, "[" + record(kWanted, service_.installer_url(), R"(, "SizeInBytes": 3)") + "]"},
         {service_.installer_url(), "abc"}});
    environment_.set("http_proxy", proxy.address());
    // The other proxy variables are unset so that none of them can bypass http_proxy or replace
    // it.
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) environment_.unset(name);

    const auto path = download();
    ASSERT_TRUE(path) << path.error().full();
    EXPECT_EQ(read_file(*path), "abc");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The query string follows "?" and is not pinned here.
    EXPECT_TRUE(requests[0].starts_with("POST " + service_url + "?")) << requests[0];
    EXPECT_EQ(requests[1], "GET " + service_.installer_url());
    EXPECT_EQ(service_.request_count(), 0);
}

// Each case fails a check after the transfer: a hexadecimal digest, a configured digest that
// differs, a body cut after 1000 of 2000 bytes with or without a service size, and a service size
// the full body does not reach. In every case the partly written installer must be gone
// afterwards.
TEST_F(Provisioning, AFileThatFailsACheckIsNotLeftBehind) {
    const struct {
        const char* what;
        std::string extra;  // of the service's record
        ConfiguredInstaller configured;
        std::string body;
        std::optional<std::size_t> cut_after;
        std::string error;
    } cases[] = {
        {"hexadecimal digest",
         R"(, "SizeInBytes": 3, "Hashes": {"Sha256": ")" + std::string(kAbcHexDigest) + "\"}",
         {},
         "abc",
         {},
         "Downloaded file is corrupted (checksum mismatch)"},
        {"configured digest differs",
         "",
         {"", "AAAAv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
         "abc",
         {},
         "Downloaded file is corrupted (checksum mismatch)"},
        {"body cut short",
         R"(, "SizeInBytes": 2000)",
         {},
         std::string(2000, 'x'),
         1000,
         "Download incomplete (1000 of 2000 bytes)"},
        {"body cut short, length announced only",
         "",
         {"", kAbcDigest},
         std::string(2000, 'x'),
         1000,
         "Download incomplete (1000 of 2000 bytes)"},
        {"service length differs",
         R"(, "SizeInBytes": 2000)",
         {},
         std::string(1000, 'x'),
         {},
         "Download incomplete (1000 of 2000 bytes)"},
    };
    for (const auto& c : cases) {
        service_.answer("[" + record(kWanted, service_.installer_url(), c.extra) + "]");
        service_.serve_installer(c.body, 200, c.cut_after);
        ConfiguredInstaller configured = c.configured;
        // A configured url, even an empty one, is replaced by the live installer address. An unset
        // url leaves the download to the service's record.
        if (configured.url) configured.url = service_.installer_url();
        const auto path = download(configured);
        ASSERT_FALSE(path) << c.what;
        EXPECT_EQ(path.error().full(), c.error) << c.what;
        EXPECT_FALSE(fs::exists(installer_path())) << c.what;
    }
}

TEST_F(Provisioning, AnInstallerServerErrorCreatesNoFile) {
    service_.answer("[" + record(kWanted, service_.installer_url()) + "]");
    service_.serve_installer("missing", 404);
    const auto path = download();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message(), "Server returned an error");
    EXPECT_EQ(path.error().causes(), std::vector<std::string>{"HTTP status client error (404) for url (" +
                                                              service_.installer_url() + ")"});
    EXPECT_FALSE(fs::exists(installer_path()));
}

// A symbolic link planted where the installer goes must be replaced by the real file, and the file
// the link pointed to keeps its content.
TEST_F(Provisioning, ALinkPlantedAtTheInstallerPathIsReplacedNotFollowed) {
    write_file(temp_ / "victim", "keep");
    fs::create_symlink(temp_ / "victim", installer_path());
    service_.answer("[" + record(kWanted, service_.installer_url()) + "]");
    service_.serve_installer("abc");

    ASSERT_TRUE(download());
    EXPECT_EQ(read_file(temp_ / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(installer_path()));
    EXPECT_EQ(read_file(installer_path()), "abc");
}

// The size is 3.5 MiB. The network may deliver any chunk sizes, so the last report is the one that
// crossed 3 MiB: its text reads 3.0 of 3.5, and its bar lies at or above 3 / 3.5 (857) but below
// full.
TEST_F(Provisioning, ALargeDownloadEndsWithTheLastWholeMebibyteShown) {
    const std::size_t size = 3 * 1024 * 1024 + 512 * 1024;
    service_.answer(
        "[" + record(kWanted, service_.installer_url(), R"(, "SizeInBytes": )" + std::to_string(size)) + "]");
    service_.serve_installer(std::string(size, 'x'));

    ASSERT_TRUE(download());
    // The last report came with the first chunk past 3 MiB, wherever the network cut the chunks.
    const auto last = state_.take_change();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, fmt::format(provisioning_messages::kDownloadingOfTotal, RUNTIME_VERSION, 3.0, 3.5));
    EXPECT_GE(last->progress, 857u);
    EXPECT_LT(last->progress, 1000u);
}

// The service answer is endless, both without a length and with one announced. The query must stop
// at kMaxServiceAnswerBytes with the same error body_limit_error builds, and the server must have
// sent under a quarter of its cap. That shows the client stopped reading rather than draining the
// body.
TEST_F(Provisioning, AnEndlessServiceAnswerEndsAtItsLimit) {
    using patcher::testing::EndlessBody;
    for (const std::optional<std::uint64_t> announced :
         {std::optional<std::uint64_t>(), std::optional(EndlessBody::kCap)}) {
        EndlessBody endless;
        {
            patcher::testing::LocalHttpServer flooding;
            std::string url;
            // The requested target is recorded so the expected error can name the exact URL.
            flooding.routes().Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
                url = flooding.url(request.target);
                endless.serve(response, "application/json", announced);
            });
            flooding.start();
            const auto info = query_download_info(Architecture::X64, {}, flooding.url(""));
            ASSERT_FALSE(info);
            EXPECT_EQ(info.error().full(), patcher::transport::body_limit_error(url, kMaxServiceAnswerBytes));
        }
        // Read after the inner scope has shut the server down, so the count is final.
        EXPECT_LT(endless.sent(), EndlessBody::kCap / 4);
    }
}

// The installer's download has the patches' low-speed limit: a server that stops sending ends it.
TEST_F(Provisioning, AStalledInstallerDownloadEndsUnderTheLowSpeedLimit) {
    // A server that never answers fails as "HTTP request failed". One that sends 1000 of an
    // announced 2000 bytes and then stops fails as "Download interrupted". Either way the cause
    // must mention the speed limit.
    const struct {
        const char* what;
        std::size_t sent_before_stall;
        std::string error;
    } cases[] = {{"before the answer", 0, "HTTP request failed"},
                 {"within the body", 1000, "Download interrupted"}};
    for (const auto& c : cases) {
        // Holds the server's answer back until the test is over; at most 20 s, so a client that would wait
        // forever fails instead of hanging the tests.
        struct Stall {
            std::mutex mutex;
            std::condition_variable ended;
            bool over = false;
            void wait() {
                std::unique_lock lock(mutex);
                // wait_for with a predicate returns as soon as over is set, or after 20 s.
                ended.wait_for(lock, std::chrono::seconds(20), [this] { return over; });
            }
            void end() {
                {
                    std::lock_guard lock(mutex);
                    over = true;
                }
                ended.notify_all();
            }
        } stall;
        // Declared after what its handlers use, so it stops first.
        patcher::testing::LocalHttpServer stalling;
        // A copy that both lambdas capture by value, so they do not depend on the loop's case.
        const std::size_t sent_before_stall = c.sent_before_stall;
        stalling.routes().Get("/installer.exe", [&stall, sent_before_stall](const httplib::Request&,
                                                                            httplib::Response& response) {
            // With nothing to send first, the handler blocks and no response starts until the
            // stall ends.
            if (sent_before_stall == 0) return stall.wait();
            // Announces twice the bytes it sends. The first call writes the part, the next blocks,
            // and returning false ends the transfer short.
            response.set_content_provider(
                2 * sent_before_stall, "application/octet-stream",
                [&stall, sent_before_stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        const std::string part(sent_before_stall, 'x');
                        return sink.write(part.data(), part.size());
                    }
                    stall.wait();
                    return false;
                });
        });
        stalling.start();
        // A configured address and digest keep the service out of this test. The 1 s connect
        // timeout and the 1 byte/s limit over a 1 s window end a stall within seconds.
        const auto path = download_runtime(Architecture::X64, {stalling.url("/installer.exe"), kAbcDigest},
                                           state_, service_.origin(),
                                           {.connect_timeout = std::chrono::seconds(1),
                                            .low_speed_bytes_per_second = 1,
                                            .low_speed_window = std::chrono::seconds(1)});
        // Releases the blocked handler so the server can stop when it goes out of scope.
        stall.end();
        ASSERT_FALSE(path) << c.what;
        EXPECT_EQ(path.error().message(), c.error) << c.what;
        EXPECT_NE(path.error().full().find("too slow"), std::string::npos) << path.error().full();
    }
}

}  // namespace
}  // namespace halvern::webview2
