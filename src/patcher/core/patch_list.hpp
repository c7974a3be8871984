#pragma once

// The operator's patch list: lines of "<index> <file name> [sha256:<digest>]", anything else skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/crypto/sha256.hpp"

namespace halvern::patcher {

// The prefix of the token after the file name that carries the patch file's SHA-256, in Base64.
inline constexpr std::string_view kDigestPrefix = "sha256:";

struct PatchListEntry {
    PatchListEntry() = default;
    // Most lists carry no digests, so the digest may be left out.
    PatchListEntry(std::uint32_t index, std::string file_name,
                   std::optional<crypto::Sha256Digest> sha256 = std::nullopt)
        : index(index), file_name(std::move(file_name)), sha256(sha256) {}

    std::uint32_t index = 0;
    // The patch archive's name, resolved against the server's patch URL.
    std::string file_name;
    // The digest of the patch file, when its line carries a well-formed digest token.
    std::optional<crypto::Sha256Digest> sha256;
    friend bool operator==(const PatchListEntry&, const PatchListEntry&) = default;
};

// A line of the text that makes an entry, with its tokens as views into the text.
struct PatchListLine {
    PatchListEntry entry;
    std::vector<std::string_view> tokens;
};

// The digest token's text for a digest.
std::string digest_token(const crypto::Sha256Digest& digest);

// Splits UTF-8 text into lines at LF and each line into tokens at runs of Unicode whitespace. A line with
// at least two tokens whose first is an optional "+" and ASCII digits up to 4294967295 gives an entry; all
// other lines are skipped. A third token of the digest form gives the entry its digest; further tokens
// are ignored. The lines come in the order of the text.
std::vector<PatchListLine> patch_list_lines(std::string_view text);

// The entries of patch_list_lines, sorted by index, equal indexes keeping their order in the text.
std::vector<PatchListEntry> parse_patch_list(std::string_view text);

}  // namespace halvern::patcher
