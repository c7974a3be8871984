#pragma once

// Choosing a patch server that answers and reading its patch list.

#include <cstdint>
#include <optional>
#include <vector>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/crypto/ed25519.hpp"
#include "src/patcher/commands/cancellation.hpp"
#include "src/patcher/core/patch_list.hpp"
#include "src/patcher/transport/reactor.hpp"
#include "src/patcher/transport/url.hpp"

namespace halvern::patcher {

// The most a server may send as a patch list, and as its signature.
inline constexpr std::uint64_t kMaxPatchListBytes = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kMaxSignatureBytes = std::uint64_t{4} << 10;

// What a signed patch list must satisfy to be accepted.
struct ListTrust {
    crypto::PublicKey key;
    // The highest sequence number accepted before: a list with a lower one is a replay of an older list.
    std::uint64_t lowest_sequence = 0;
};

struct PatchServerSelection {
    // The chosen server's patch_url, against which patch file names are resolved.
    transport::Url patch_base_url;
    // Sorted by index.
    std::vector<PatchListEntry> patch_list;
    // The signed list's sequence number; nothing for a list read without trust.
    std::optional<std::uint64_t> list_sequence = std::nullopt;
    // The server chosen, as configured; set by select_patch_server.
    config::PatchServerInfo server = {};
};

// GETs the server's patch list over a connection of its own, within the reactor's transfer limits and at
// most kMaxPatchListBytes, decodes and parses it, and, when the list is not empty, probes the lowest-index
// patch with HEAD: a 4xx or 5xx answer makes the server unavailable. With trust, the list counts only when
// its signature, GET from "<plist_url>.sig" on the same server (at most kMaxSignatureBytes), verifies over
// the list's exact bytes with the key; the list is then read as UTF-8 whatever its content type says, and
// must carry a sequence line whose number is not below the trust's lowest sequence.
common::Result<PatchServerSelection> fetch_from_server(transport::Reactor& reactor,
                                                       const config::PatchServerInfo& server,
                                                       const std::optional<ListTrust>& trust = std::nullopt);

// Tries the preferred server first, then every server in configuration order (the preferred one again
// included), each after a check_for_cancellation. Every attempt races the command channel: Cancel or Quit
// ends the choice at once with the check's canceled error, abandoning the request in flight, and so does
// a closed channel with its error; other commands are dropped. Fails with "None of the patch servers are
// available at the moment" when none answers, with each server's error as a cause ("<name>: <full
// rendering>"), in the order tried.
common::Result<PatchServerSelection> select_patch_server(
    transport::Reactor& reactor, const config::WebConfiguration& web, CommandReceiver& commands,
    const std::optional<ListTrust>& trust = std::nullopt);

}  // namespace halvern::patcher
