#pragma once

// The operator's patch list: lines of "<index> <file name> [sha256:<digest>] [size:<bytes>]", anything else
// skipped. A signed list also carries one line "#sequence <number>" that numbers its versions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/common/error.hpp"
#include "src/crypto/sha256.hpp"

namespace halvern::patcher {

// The prefix of the token after the file name that carries the patch file's SHA-256, in Base64.
inline constexpr std::string_view kDigestPrefix = "sha256:";
// The prefix of the token after the file name that carries the patch file's length in bytes, in decimal.
inline constexpr std::string_view kSizePrefix = "size:";
// The first token of the sequence line. It is no index, so every list reader skips the line.
inline constexpr std::string_view kSequenceKeyword = "#sequence";

struct PatchListEntry {
    PatchListEntry() = default;
    // Most lists carry no digests or sizes, so they may be left out.
    PatchListEntry(std::uint32_t index, std::string file_name,
                   std::optional<crypto::Sha256Digest> sha256 = std::nullopt,
                   std::optional<std::uint64_t> size = std::nullopt)
        : index(index), file_name(std::move(file_name)), sha256(sha256), size(size) {}

    std::uint32_t index = 0;
    // The patch archive's name, resolved against the server's patch URL.
    std::string file_name;
    // The digest of the patch file, when its line carries a well-formed digest token.
    std::optional<crypto::Sha256Digest> sha256;
    // The length of the patch file, when its line carries a well-formed size token.
    std::optional<std::uint64_t> size;
    friend bool operator==(const PatchListEntry&, const PatchListEntry&) = default;
};

// A line of the text that makes an entry, with its tokens as views into the text. The run of digest and
// size tokens right after the file name counts `annotation_count` tokens (0 when there is none).
struct PatchListLine {
    PatchListEntry entry;
    std::vector<std::string_view> tokens;
    std::size_t annotation_count = 0;
};

// The digest token's text for a digest.
std::string digest_token(const crypto::Sha256Digest& digest);
// The size token's text for a length.
std::string size_token(std::uint64_t size);

// Splits UTF-8 text into lines at LF and each line into tokens at runs of Unicode whitespace. A line with
// at least two tokens whose first is an optional "+" and ASCII digits up to 4294967295 gives an entry; all
// other lines are skipped. The tokens right after the file name that start with "sha256:" or "size:", in
// any order, annotate the entry: the first well-formed one of each kind gives its digest or size. The
// first token of another form ends them, and it and all further tokens are ignored. The lines come in the
// order of the text.
std::vector<PatchListLine> patch_list_lines(std::string_view text);

// The entries of patch_list_lines, sorted by index, equal indexes keeping their order in the text.
std::vector<PatchListEntry> parse_patch_list(std::string_view text);

// The sequence line of a list: exactly the two tokens "#sequence" and a decimal number below 2^64.
struct SequenceLine {
    std::uint64_t sequence = 0;
    // The number's token, a view into the text.
    std::string_view number;
};

// The list's sequence line, or nothing when no line starts with "#sequence". Errors: such a line that is
// not a sequence line, or more than one, each naming the line (counted from 1).
common::Result<std::optional<SequenceLine>> find_sequence_line(std::string_view text);

// The text after the UTF-8 byte-order mark it may start with.
std::string_view without_byte_order_mark(std::string_view text);

// The number (from 1) of the first line of `text` that is not well-formed UTF-8, or nothing.
std::optional<std::size_t> first_line_not_utf8(std::string_view text);

}  // namespace halvern::patcher
