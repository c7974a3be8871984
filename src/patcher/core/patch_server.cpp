#include "src/patcher/core/patch_server.hpp"

#include <algorithm>

#include "src/patcher/core/http_transfer.hpp"
#include "src/patcher/core/text_decoding.hpp"

namespace halvern::patcher {
namespace {

common::Result<std::string> get_patch_list_text(Reactor& reactor, const Url& plist_url) {
    std::string body;
    HttpTransfer transfer(reactor, plist_url, HttpTransfer::Method::Get, HttpTransfer::Connection::Fresh,
                          [&body](std::string_view chunk) {
                              body.append(chunk);
                              return true;
                          });
    transfer.run_to_end();
    if (!transfer.response_received()) {
        return common::fail(common::Error(transfer.error_message()).context("Failed to GET URL"));
    }
    if (!transfer.status_is_success()) return common::fail("Patch list file not found on the remote server");
    if (!transfer.succeeded()) {
        return common::fail(common::Error(transfer.error_message()).context("Invalid responde body"));
    }
    return decode_body_text(body, transfer.content_type());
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
        return common::fail(http_status_error(status, file_url.text()));
    }
    return {};
}

}  // namespace

common::Result<PatchServerSelection> fetch_from_server(Reactor& reactor,
                                                       const config::PatchServerInfo& server) {
    auto plist_url = common::with_context(Url::parse(server.plist_url), "Failed to parse 'plist_url'");
    if (!plist_url) return common::fail(std::move(plist_url.error()));
    auto patch_url = common::with_context(Url::parse(server.patch_url), "Failed to parse 'patch_url'");
    if (!patch_url) return common::fail(std::move(patch_url.error()));

    auto text =
        common::with_context(get_patch_list_text(reactor, *plist_url), "Failed to retrieve the patch list");
    if (!text) return common::fail(std::move(text.error()));
    std::vector<PatchListEntry> patch_list = parse_patch_list(*text);

    if (!patch_list.empty()) {
        auto first_patch_url = patch_url->resolve(patch_list.front().file_name);
        if (!first_patch_url) return common::fail(std::move(first_patch_url.error()));
        if (auto probe = probe_patch_file(reactor, *first_patch_url); !probe) {
            return common::fail(std::move(probe.error()));
        }
    }
    return PatchServerSelection{std::move(*patch_url), std::move(patch_list)};
}

tl::expected<PatchServerSelection, StageError> select_patch_server(Reactor& reactor,
                                                                   const config::WebConfiguration& web,
                                                                   CommandReceiver& commands) {
    if (web.preferred_patch_server) {
        auto preferred =
            std::find_if(web.patch_servers.begin(), web.patch_servers.end(),
                         [&](const auto& server) { return server.name == *web.preferred_patch_server; });
        if (preferred != web.patch_servers.end()) {
            if (auto selection = fetch_from_server(reactor, *preferred)) return std::move(*selection);
        }
    }
    for (const config::PatchServerInfo& server : web.patch_servers) {
        if (std::optional<StageError> stop = check_for_cancellation(commands))
            return tl::unexpected(std::move(*stop));
        if (auto selection = fetch_from_server(reactor, server)) return std::move(*selection);
    }
    return tl::unexpected(
        StageError(stage_error::Failed{"None of the patch servers are available at the moment"}));
}

}  // namespace halvern::patcher
