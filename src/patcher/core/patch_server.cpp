#include "src/patcher/core/patch_server.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "src/patcher/core/http_transfer.hpp"
#include "src/patcher/core/text_decoding.hpp"

namespace halvern::patcher {
namespace {

struct Body {
    std::string bytes;
    std::string content_type;
};

// GETs a whole body; `not_found` is the error for a status outside 2xx.
common::Result<Body> get_body(Reactor& reactor, const Url& url, const char* not_found) {
    std::string bytes;
    HttpTransfer transfer(reactor, url, HttpTransfer::Method::Get, HttpTransfer::Connection::Fresh,
                          [&bytes](std::string_view chunk) {
                              bytes.append(chunk);
                              return true;
                          });
    transfer.run_to_end();
    if (!transfer.response_received()) {
        return common::fail(common::Error(transfer.error_message()).context("Failed to GET URL"));
    }
    if (!transfer.status_is_success()) return common::fail(not_found);
    if (!transfer.succeeded()) {
        return common::fail(common::Error(transfer.error_message()).context("Invalid responde body"));
    }
    return Body{std::move(bytes), transfer.content_type()};
}

// The signature is Base64 text served beside the list; it covers the list's bytes as served.
common::Status check_signature(Reactor& reactor, const Url& plist_url, std::string_view list,
                               const crypto::PublicKey& key) {
    auto signature_url = Url::parse(plist_url.text() + ".sig");
    if (!signature_url) return common::fail(std::move(signature_url.error()));
    auto body = common::with_context(
        get_body(reactor, *signature_url, "Patch list signature file not found on the remote server"),
        "Failed to retrieve the patch list signature");
    if (!body) return common::fail(std::move(body.error()));
    auto signature =
        common::with_context(crypto::parse_signature(body->bytes), "Invalid patch list signature");
    if (!signature) return common::fail(std::move(signature.error()));
    if (!crypto::verify(list, *signature, key)) {
        return common::fail("The patch list's signature does not match the configured public key");
    }
    return {};
}

// The HTTP client's status error for a HEAD answered with 4xx or 5xx.
common::Status probe_patch_file(Reactor& reactor, const Url& file_url) {
    HttpTransfer transfer(reactor, file_url, HttpTransfer::Method::Head, HttpTransfer::Connection::Fresh,
                          [](std::string_view) { return true; });
    transfer.run_to_end();
    if (!transfer.succeeded()) {
        return common::fail(common::Error(transfer.error_message()).context("Failed to HEAD URL"));
    }
    const long status = transfer.status();
    if (status >= 400 && status <= 599) {
        return common::fail(fmt::format("HTTP status {} error ({}) for url ({})",
                                        status < 500 ? "client" : "server", status, file_url.text()));
    }
    return {};
}

}  // namespace

common::Result<PatchServerSelection> fetch_from_server(Reactor& reactor,
                                                       const config::PatchServerInfo& server,
                                                       const std::optional<crypto::PublicKey>& list_key) {
    auto plist_url = common::with_context(Url::parse(server.plist_url), "Failed to parse 'plist_url'");
    if (!plist_url) return common::fail(std::move(plist_url.error()));
    auto patch_url = common::with_context(Url::parse(server.patch_url), "Failed to parse 'patch_url'");
    if (!patch_url) return common::fail(std::move(patch_url.error()));

    auto body =
        common::with_context(get_body(reactor, *plist_url, "Patch list file not found on the remote server"),
                             "Failed to retrieve the patch list");
    if (!body) return common::fail(std::move(body.error()));
    if (list_key) {
        if (auto signed_list = check_signature(reactor, *plist_url, body->bytes, *list_key); !signed_list)
            return common::fail(std::move(signed_list.error()));
    }
    const std::string text = decode_body_text(body->bytes, body->content_type);
    std::vector<PatchListEntry> patch_list = parse_patch_list(text);

    if (!patch_list.empty()) {
        auto first_patch_url = patch_url->resolve(patch_list.front().file_name);
        if (!first_patch_url) return common::fail(std::move(first_patch_url.error()));
        if (auto probe = probe_patch_file(reactor, *first_patch_url); !probe) {
            return common::fail(std::move(probe.error()));
        }
    }
    return PatchServerSelection{std::move(*patch_url), std::move(patch_list)};
}

tl::expected<PatchServerSelection, StageError> select_patch_server(
    Reactor& reactor, const config::WebConfiguration& web, CommandReceiver& commands,
    const std::optional<crypto::PublicKey>& list_key) {
    if (web.preferred_patch_server) {
        auto preferred =
            std::find_if(web.patch_servers.begin(), web.patch_servers.end(),
                         [&](const auto& server) { return server.name == *web.preferred_patch_server; });
        if (preferred != web.patch_servers.end()) {
            if (auto selection = fetch_from_server(reactor, *preferred, list_key))
                return std::move(*selection);
        }
    }
    for (const config::PatchServerInfo& server : web.patch_servers) {
        if (std::optional<StageError> stop = check_for_cancellation(commands))
            return tl::unexpected(std::move(*stop));
        if (auto selection = fetch_from_server(reactor, server, list_key)) return std::move(*selection);
    }
    return tl::unexpected(
        StageError(stage_error::Failed{"None of the patch servers are available at the moment"}));
}

}  // namespace halvern::patcher
