#include "src/patcher/core/patch_server.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "src/patcher/core/first_of.hpp"
#include "src/patcher/core/update_log.hpp"
#include "src/patcher/transport/http_transfer.hpp"
#include "src/patcher/transport/text_decoding.hpp"

namespace halvern::patcher {
namespace {

constexpr const char* kNoServerAvailable = "None of the patch servers are available at the moment";

constexpr const char* kOlderList = "The patch list is older than the one already applied";

// A GET whose whole body, at most `limit` bytes, is gathered into `body`.
std::unique_ptr<transport::HttpTransfer> get_whole_body(transport::Reactor& reactor,
                                                        const transport::Url& url, std::uint64_t limit,
                                                        std::string& body) {
    return std::make_unique<transport::HttpTransfer>(
        reactor, url,
        transport::HttpTransfer::Request{transport::HttpTransfer::Method::Get,
                                         transport::HttpTransfer::Connection::Fresh, limit},
        [&body](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
}

// How a GET of a whole body from `url` within `limit` ended; `not_found` is the error for a status
// outside 2xx.
common::Status get_outcome(const transport::HttpTransfer& transfer, const transport::Url& url,
                           std::uint64_t limit, const char* not_found) {
    if (!transfer.response_received()) {
        return common::fail(common::Error(transfer.error_message()).context("Failed to GET URL"));
    }
    if (!transfer.status_is_success()) return common::fail(not_found);
    if (transfer.body_limit_exceeded()) return common::fail(transport::body_limit_error(url.text(), limit));
    if (!transfer.succeeded()) {
        return common::fail(common::Error(transfer.error_message()).context("Invalid responde body"));
    }
    return {};
}

// The signature is Base64 text served beside the list; it covers the list's bytes as served.
common::Status check_signature(std::string_view list, const transport::HttpTransfer& transfer,
                               const transport::Url& url, const std::string& signature_text,
                               const crypto::PublicKey& key) {
    auto fetched =
        common::with_context(get_outcome(transfer, url, kMaxSignatureBytes,
                                         "Patch list signature file not found on the remote server"),
                             "Failed to retrieve the patch list signature");
    if (!fetched) return fetched;
    const auto signature =
        TRY(common::with_context(crypto::parse_signature(signature_text), "Invalid patch list signature"));
    if (!crypto::verify(list, signature, key)) {
        return common::fail("The patch list's signature does not match the configured public key");
    }
    return {};
}

// A signed list's text: its exact bytes as UTF-8, since the signature does not cover the content type that
// names a charset. A byte-order mark is dropped.
common::Result<std::string> signed_list_text(std::string_view body) {
    body = without_byte_order_mark(body);
    if (const auto line = first_line_not_utf8(body))
        return common::fail(fmt::format("Line {} of the signed patch list is not valid UTF-8", *line));
    return std::string(body);
}

// The signed list's sequence number, which must not be below the highest one accepted before.
common::Result<std::uint64_t> accepted_sequence(std::string_view text, const ListTrust& trust) {
    const auto line = TRY(find_sequence_line(text));
    if (!line) return common::fail("The signed patch list has no sequence line");
    if (line->sequence < trust.lowest_sequence) {
        return common::fail(
            common::Error(fmt::format("its sequence number is {}, the list applied last had {}",
                                      line->sequence, trust.lowest_sequence))
                .context(kOlderList));
    }
    return line->sequence;
}

// The HTTP client's status error for a HEAD answered with 4xx or 5xx.
common::Status probe_outcome(const transport::HttpTransfer& transfer, const transport::Url& file_url) {
    if (!transfer.succeeded()) {
        return common::fail(common::Error(transfer.error_message()).context("Failed to HEAD URL"));
    }
    const long status = transfer.status();
    if (status >= 400 && status <= 599) {
        return common::fail(transport::http_status_error(status, file_url.text()));
    }
    return {};
}

// One attempt at one server as a polled operation: the GET of the patch list, with trust the GET of its
// signature, then, for a list that is not empty, the HEAD probe of its first patch. Dropping it abandons
// the request in flight at once.
class ServerFetch {
public:
    ServerFetch(transport::Reactor& reactor, const config::PatchServerInfo& server,
                const std::optional<ListTrust>& trust)
        : reactor_(reactor), trust_(trust) {
        auto plist_url =
            common::with_context(transport::Url::parse(server.plist_url), "Failed to parse 'plist_url'");
        if (!plist_url) {
            outcome_ = common::fail(std::move(plist_url.error()));
            return;
        }
        auto patch_url =
            common::with_context(transport::Url::parse(server.patch_url), "Failed to parse 'patch_url'");
        if (!patch_url) {
            outcome_ = common::fail(std::move(patch_url.error()));
            return;
        }
        patch_url_ = std::move(*patch_url);
        plist_url_ = std::move(*plist_url);
        list_request_ = get_whole_body(reactor_, *plist_url_, kMaxPatchListBytes, body_);
    }

    std::optional<common::Result<PatchServerSelection>> poll() {
        if (list_request_ && list_request_->finished()) read_list();
        if (signature_request_ && signature_request_->finished()) read_signature();
        if (probe_ && probe_->finished()) {
            auto probed = probe_outcome(*probe_, *first_patch_url_);
            probe_.reset();
            if (probed) {
                outcome_ =
                    PatchServerSelection{std::move(*patch_url_), std::move(patch_list_), list_sequence_};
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
        auto fetched = common::with_context(get_outcome(*list_request_, *plist_url_, kMaxPatchListBytes,
                                                        "Patch list file not found on the remote server"),
                                            "Failed to retrieve the patch list");
        content_type_ = list_request_->content_type();
        list_request_.reset();
        if (!fetched) {
            outcome_ = common::fail(std::move(fetched.error()));
            return;
        }
        if (!trust_) return parse_list_and_probe();
        auto signature_url = transport::Url::parse(plist_url_->text() + ".sig");
        if (!signature_url) {
            outcome_ = common::fail(std::move(signature_url.error()));
            return;
        }
        signature_url_ = std::move(*signature_url);
        signature_request_ = get_whole_body(reactor_, *signature_url_, kMaxSignatureBytes, signature_);
    }

    void read_signature() {
        auto verified = check_signature(body_, *signature_request_, *signature_url_, signature_, trust_->key);
        signature_request_.reset();
        if (!verified) {
            outcome_ = common::fail(std::move(verified.error()));
            return;
        }
        parse_list_and_probe();
    }

    // The list as text: decoded by its content type, or, when signed, read as the UTF-8 it must be and
    // checked against the sequence accepted before.
    common::Result<std::string> list_text() {
        if (!trust_) {
            return common::with_context(transport::decode_body_text(body_, content_type_),
                                        "Failed to retrieve the patch list");
        }
        auto text = TRY(signed_list_text(body_));
        list_sequence_ = TRY(accepted_sequence(text, *trust_));
        return text;
    }

    void parse_list_and_probe() {
        auto text = list_text();
        if (!text) {
            outcome_ = common::fail(std::move(text.error()));
            return;
        }
        patch_list_ = parse_patch_list(*text);
        if (patch_list_.empty()) {
            outcome_ = PatchServerSelection{std::move(*patch_url_), {}, list_sequence_};
            return;
        }
        auto first_patch_url = patch_url_->resolve(patch_list_.front().file_name);
        if (!first_patch_url) {
            outcome_ = common::fail(std::move(first_patch_url.error()));
            return;
        }
        first_patch_url_ = std::move(*first_patch_url);
        probe_ = std::make_unique<transport::HttpTransfer>(
            reactor_, *first_patch_url_,
            transport::HttpTransfer::Request{transport::HttpTransfer::Method::Head,
                                             transport::HttpTransfer::Connection::Fresh},
            [](std::string_view) { return true; });
    }

    transport::Reactor& reactor_;
    std::optional<ListTrust> trust_;
    std::optional<transport::Url> plist_url_;
    std::optional<transport::Url> signature_url_;
    std::optional<transport::Url> patch_url_;
    std::string body_;
    std::string content_type_;
    std::string signature_;
    std::vector<PatchListEntry> patch_list_;
    std::optional<std::uint64_t> list_sequence_;
    std::optional<transport::Url> first_patch_url_;
    std::unique_ptr<transport::HttpTransfer> list_request_;
    std::unique_ptr<transport::HttpTransfer> signature_request_;
    std::unique_ptr<transport::HttpTransfer> probe_;
    std::optional<common::Result<PatchServerSelection>> outcome_;
};

// One attempt raced against the command channel: the server's own outcome, or the error that ends the
// choice. A cancellation ends it at once and abandons the request in flight; any other command is
// dropped, as between attempts.
common::Result<common::Result<PatchServerSelection>> attempt(transport::Reactor& reactor,
                                                             const config::PatchServerInfo& server,
                                                             CommandReceiver& commands,
                                                             const std::optional<ListTrust>& trust) {
    ServerFetch fetch(reactor, server, trust);
    const auto stop = [&]() -> std::optional<common::Error> {
        if (auto checked = check_for_cancellation(commands); !checked) return std::move(checked).error();
        return std::nullopt;
    };
    auto winner = reactor.run_until(first_of([&] { return fetch.poll(); }, stop));
    if (winner.index() == 1) return common::fail(std::get<1>(std::move(winner)));
    return std::get<0>(std::move(winner));
}

}  // namespace

common::Result<PatchServerSelection> fetch_from_server(transport::Reactor& reactor,
                                                       const config::PatchServerInfo& server,
                                                       const std::optional<ListTrust>& trust) {
    ServerFetch fetch(reactor, server, trust);
    return reactor.run_until([&] { return fetch.poll(); });
}

common::Result<PatchServerSelection> select_patch_server(transport::Reactor& reactor,
                                                         const config::WebConfiguration& web,
                                                         CommandReceiver& commands,
                                                         const std::optional<ListTrust>& trust) {
    // Why each server failed, in the order tried.
    std::vector<std::string> failures;
    // The selection, or nothing to move on to the next server.
    const auto try_server =
        [&](const config::PatchServerInfo& server) -> common::Result<std::optional<PatchServerSelection>> {
        auto attempted = TRY(attempt(reactor, server, commands, trust));
        log_server_attempt(server, attempted);
        if (attempted) {
            attempted->server = server;
            return std::move(*attempted);
        }
        failures.push_back(server.name + ": " + attempted.error().full());
        return std::nullopt;
    };

    if (web.preferred_patch_server) {
        auto preferred =
            std::find_if(web.patch_servers.begin(), web.patch_servers.end(),
                         [&](const auto& server) { return server.name == *web.preferred_patch_server; });
        if (preferred != web.patch_servers.end()) {
            if (auto chosen = TRY(try_server(*preferred))) return std::move(*chosen);
        }
    }
    for (const config::PatchServerInfo& server : web.patch_servers) {
        TRY(check_for_cancellation(commands));
        if (auto chosen = TRY(try_server(server))) return std::move(*chosen);
    }
    return common::fail(common::Error(kNoServerAvailable, std::move(failures)));
}

}  // namespace halvern::patcher
