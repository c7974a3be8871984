#pragma once

// Choosing a patch server that answers and reading its patch list.

#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/crypto/ed25519.hpp"
#include "src/patcher/commands/cancellation.hpp"
#include "src/patcher/core/patch_list.hpp"
#include "src/patcher/transport/reactor.hpp"
#include "src/patcher/transport/url.hpp"

namespace halvern::patcher {

struct PatchServerSelection {
    // The chosen server's patch_url, against which patch file names are resolved.
    transport::Url patch_base_url;
    // Sorted by index.
    std::vector<PatchListEntry> patch_list;
};

// GETs the server's patch list over a connection of its own, within the reactor's transfer limits, decodes
// and parses it, and, when the list is not empty, probes the lowest-index patch with HEAD: a 4xx or 5xx
// answer makes the server unavailable. With a list key, the list counts only when its signature, GET from
// "<plist_url>.sig" on the same server, verifies over the list's exact bytes with that key.
common::Result<PatchServerSelection> fetch_from_server(
    transport::Reactor& reactor, const config::PatchServerInfo& server,
    const std::optional<crypto::PublicKey>& list_key = std::nullopt);

// Tries the preferred server first, then every server in configuration order (the preferred one again
// included), each after a check_for_cancellation. Every attempt races the command channel: Cancel or Quit
// ends the choice at once, abandoning the request in flight; other commands are dropped. Fails with "None
// of the patch servers are available at the moment" when none answers, with each server's error as a
// cause ("<name>: <full rendering>"), in the order tried.
tl::expected<PatchServerSelection, StageError> select_patch_server(
    transport::Reactor& reactor, const config::WebConfiguration& web, CommandReceiver& commands,
    const std::optional<crypto::PublicKey>& list_key = std::nullopt);

}  // namespace halvern::patcher
