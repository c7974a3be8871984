#include "src/patcher/core/patch_server.hpp"

#include <algorithm>
#include <memory>

#include "src/patcher/core/first_of.hpp"
#include "src/patcher/core/http_transfer.hpp"
#include "src/patcher/core/text_decoding.hpp"

namespace halvern::patcher {
namespace {

constexpr const char* kNoServerAvailable = "None of the patch servers are available at the moment";

// A GET whose whole body is gathered into `body`.
std::unique_ptr<HttpTransfer> get_whole_body(Reactor& reactor, const Url& url, std::string& body) {
    return std::make_unique<HttpTransfer>(reactor, url, HttpTransfer::Method::Get,
                                          HttpTransfer::Connection::Fresh, [&body](std::string_view chunk) {
                                              body.append(chunk);
                                              return true;
                                          });
}

// How a GET of a whole body ended; `not_found` is the error for a status outside 2xx.
common::Status get_outcome(const HttpTransfer& transfer, const char* not_found) {
    if (!transfer.response_received()) {
        return common::fail(common::Error(transfer.error_message()).context("Failed to GET URL"));
    }
    if (!transfer.status_is_success()) return common::fail(not_found);
    if (!transfer.succeeded()) {
        return common::fail(common::Error(transfer.error_message()).context("Invalid responde body"));
    }
    return {};
}

// The signature is Base64 text served beside the list; it covers the list's bytes as served.
common::Status check_signature(std::string_view list, const HttpTransfer& transfer,
                               const std::string& signature_text, const crypto::PublicKey& key) {
    auto fetched = common::with_context(
        get_outcome(transfer, "Patch list signature file not found on the remote server"),
        "Failed to retrieve the patch list signature");
    if (!fetched) return fetched;
    const auto signature =
        TRY(common::with_context(crypto::parse_signature(signature_text), "Invalid patch list signature"));
    if (!crypto::verify(list, signature, key)) {
        return common::fail("The patch list's signature does not match the configured public key");
    }
    return {};
}

// The HTTP client's status error for a HEAD answered with 4xx or 5xx.
common::Status probe_outcome(const HttpTransfer& transfer, const Url& file_url) {
    if (!transfer.succeeded()) {
        return common::fail(common::Error(transfer.error_message()).context("Failed to HEAD URL"));
    }
    const long status = transfer.status();
    if (status >= 400 && status <= 599) {
        return common::fail(http_status_error(status, file_url.text()));
    }
    return {};
}

// One attempt at one server as a polled operation: the GET of the patch list, with a list key the GET of
// its signature, then, for a list that is not empty, the HEAD probe of its first patch. Dropping it
// abandons the request in flight at once.
class ServerFetch {
public:
    ServerFetch(Reactor& reactor, const config::PatchServerInfo& server,
                const std::optional<crypto::PublicKey>& list_key)
        : reactor_(reactor), list_key_(list_key) {
        auto plist_url = common::with_context(Url::parse(server.plist_url), "Failed to parse 'plist_url'");
        if (!plist_url) {
            outcome_ = common::fail(std::move(plist_url.error()));
            return;
        }
        auto patch_url = common::with_context(Url::parse(server.patch_url), "Failed to parse 'patch_url'");
        if (!patch_url) {
            outcome_ = common::fail(std::move(patch_url.error()));
            return;
        }
        patch_url_ = std::move(*patch_url);
        plist_url_ = std::move(*plist_url);
        list_request_ = get_whole_body(reactor_, *plist_url_, body_);
    }

    std::optional<common::Result<PatchServerSelection>> poll() {
        if (list_request_ && list_request_->finished()) read_list();
        if (signature_request_ && signature_request_->finished()) read_signature();
        if (probe_ && probe_->finished()) {
            auto probed = probe_outcome(*probe_, *first_patch_url_);
            probe_.reset();
            if (probed) {
                outcome_ = PatchServerSelection{std::move(*patch_url_), std::move(patch_list_)};
            } else {
                outcome_ = common::fail(std::move(probed.error()));
            }
        }
        // Handed over by swapping: g++ 12 at -O3 takes a moved-from optional's payload for uninitialised.
        std::optional<common::Result<PatchServerSelection>> outcome;
        outcome.swap(outcome_);
        return outcome;
    }

private:
    void read_list() {
        auto fetched = common::with_context(
            get_outcome(*list_request_, "Patch list file not found on the remote server"),
            "Failed to retrieve the patch list");
        content_type_ = list_request_->content_type();
        list_request_.reset();
        if (!fetched) {
            outcome_ = common::fail(std::move(fetched.error()));
            return;
        }
        if (!list_key_) return parse_list_and_probe();
        auto signature_url = Url::parse(plist_url_->text() + ".sig");
        if (!signature_url) {
            outcome_ = common::fail(std::move(signature_url.error()));
            return;
        }
        signature_request_ = get_whole_body(reactor_, *signature_url, signature_);
    }

    void read_signature() {
        auto verified = check_signature(body_, *signature_request_, signature_, *list_key_);
        signature_request_.reset();
        if (!verified) {
            outcome_ = common::fail(std::move(verified.error()));
            return;
        }
        parse_list_and_probe();
    }

    void parse_list_and_probe() {
        auto text =
            common::with_context(decode_body_text(body_, content_type_), "Failed to retrieve the patch list");
        if (!text) {
            outcome_ = common::fail(std::move(text.error()));
            return;
        }
        patch_list_ = parse_patch_list(*text);
        if (patch_list_.empty()) {
            outcome_ = PatchServerSelection{std::move(*patch_url_), {}};
            return;
        }
        auto first_patch_url = patch_url_->resolve(patch_list_.front().file_name);
        if (!first_patch_url) {
            outcome_ = common::fail(std::move(first_patch_url.error()));
            return;
        }
        first_patch_url_ = std::move(*first_patch_url);
        probe_ = std::make_unique<HttpTransfer>(reactor_, *first_patch_url_, HttpTransfer::Method::Head,
                                                HttpTransfer::Connection::Fresh,
                                                [](std::string_view) { return true; });
    }

    Reactor& reactor_;
    std::optional<crypto::PublicKey> list_key_;
    std::optional<Url> plist_url_;
    std::optional<Url> patch_url_;
    std::string body_;
    std::string content_type_;
    std::string signature_;
    std::vector<PatchListEntry> patch_list_;
    std::optional<Url> first_patch_url_;
    std::unique_ptr<HttpTransfer> list_request_;
    std::unique_ptr<HttpTransfer> signature_request_;
    std::unique_ptr<HttpTransfer> probe_;
    std::optional<common::Result<PatchServerSelection>> outcome_;
};

// One attempt raced against the command channel: a cancellation ends it at once and abandons the request
// in flight; any other command is dropped, as between attempts.
tl::expected<common::Result<PatchServerSelection>, StageError> attempt(
    Reactor& reactor, const config::PatchServerInfo& server, CommandReceiver& commands,
    const std::optional<crypto::PublicKey>& list_key) {
    ServerFetch fetch(reactor, server, list_key);
    auto winner = reactor.run_until(
        first_of([&] { return fetch.poll(); }, [&] { return check_for_cancellation(commands); }));
    if (winner.index() == 1) return tl::unexpected(std::get<1>(std::move(winner)));
    return std::get<0>(std::move(winner));
}

}  // namespace

common::Result<PatchServerSelection> fetch_from_server(Reactor& reactor,
                                                       const config::PatchServerInfo& server,
                                                       const std::optional<crypto::PublicKey>& list_key) {
    ServerFetch fetch(reactor, server, list_key);
    return reactor.run_until([&] { return fetch.poll(); });
}

tl::expected<PatchServerSelection, StageError> select_patch_server(
    Reactor& reactor, const config::WebConfiguration& web, CommandReceiver& commands,
    const std::optional<crypto::PublicKey>& list_key) {
    // Why each server failed, in the order tried.
    std::vector<std::string> failures;
    const auto try_server = [&](const config::PatchServerInfo& server)
        -> std::optional<tl::expected<PatchServerSelection, StageError>> {
        auto attempted = TRY(attempt(reactor, server, commands, list_key));
        if (attempted) return std::move(*attempted);
        failures.push_back(server.name + ": " + attempted.error().full());
        return std::nullopt;
    };

    if (web.preferred_patch_server) {
        auto preferred =
            std::find_if(web.patch_servers.begin(), web.patch_servers.end(),
                         [&](const auto& server) { return server.name == *web.preferred_patch_server; });
        if (preferred != web.patch_servers.end()) {
            if (auto ended = try_server(*preferred)) return std::move(*ended);
        }
    }
    for (const config::PatchServerInfo& server : web.patch_servers) {
        if (std::optional<StageError> stop = check_for_cancellation(commands))
            return tl::unexpected(std::move(*stop));
        if (auto ended = try_server(server)) return std::move(*ended);
    }
    return tl::unexpected(StageError(stage_error::Failed{kNoServerAvailable, std::move(failures)}));
}

}  // namespace halvern::patcher
