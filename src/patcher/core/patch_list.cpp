/*
 * Turns the text of a patch list into entries, finds its sequence line, drops a leading byte-order
 * mark and finds the first line that is not UTF-8. for_each_line cuts the text at LF, tokens_of
 * cuts each line at white space, and parse_index and read_annotations build an entry from a line's
 * tokens. parse_patch_list then sorts those entries by index. The tokens and sequence numbers
 * returned are views into the caller's text, so that text must outlive them.
 */
#include "src/patcher/core/patch_list.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "archive/utf8.hpp"
#include "src/crypto/base64.hpp"

namespace halvern::patcher {
namespace {

// The UTF-8 forms of the Unicode white-space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideWhitespace{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// The byte length of the white-space character that `text` starts with, or 0.
std::size_t whitespace_length(std::string_view text) {
    // The caller must pass a non-empty view; tokens_of only calls this while `position` is inside
    // the line.
    const char first = text.front();
    // The range from tab to CR also holds LF, VT and FF, so a CR left at the end of a CRLF line is
    // dropped as white space.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
    for (std::string_view space : kWideWhitespace) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t token_start = 0;
    std::size_t position = 0;
    while (position < line.size()) {
        // A wide space ends the token just like an ASCII one, and `position` skips all its bytes
        // so the next token starts after it.
        if (std::size_t space = whitespace_length(line.substr(position)); space != 0) {
            if (position > token_start) tokens.push_back(line.substr(token_start, position - token_start));
            position += space;
            token_start = position;
        } else {
            ++position;
        }
    }
    if (position > token_start) tokens.push_back(line.substr(token_start));
    return tokens;
}

// Calls `visit(line, number)` for each line of the text split at LF, numbered from 1.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    // Empty text gives no lines, and a final LF adds no empty line: "a\nb\n" visits "a" as 1 and
    // "b" as 2.
    for (std::size_t number = 1; !text.empty(); ++number) {
        const std::size_t line_end = text.find('\n');
        visit(text.substr(0, line_end), number);
        text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
    }
}

bool all_digits(std::string_view token) {
    return !token.empty() &&
           std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A run of ASCII digits as a number of type T, or nothing when it is something else or too large.
template <class T>
std::optional<T> parse_decimal(std::string_view token) {
    // Checking for digits first means signs, spaces and empty tokens give nothing rather than a
    // partial parse.
    if (!all_digits(token)) return std::nullopt;
    T value = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // Overflow makes from_chars report an error: "4294967296" as std::uint32_t gives nothing.
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_index(std::string_view token) {
    // Only one '+' is dropped, so "++5" is no index and its line is skipped.
    if (token.starts_with('+')) token.remove_prefix(1);
    return parse_decimal<std::uint32_t>(token);
}

std::optional<crypto::Sha256Digest> parse_digest(std::string_view token) {
    // The caller has already checked that the token starts with the prefix. A decoded length other
    // than the digest's size gives nothing, leaving the entry open for a later digest token.
    const auto bytes = crypto::base64_decode(token.substr(kDigestPrefix.size()));
    crypto::Sha256Digest digest;
    if (!bytes || bytes->size() != digest.size()) return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), digest.begin());
    return digest;
}

// Reads the digest and size tokens that follow the file name into the entry; gives how many there are.
std::size_t read_annotations(const std::vector<std::string_view>& tokens, PatchListEntry& entry) {
    std::size_t count = 0;
    // Starts after the index and file name; the caller ensures there are at least two tokens.
    for (auto token = tokens.begin() + 2; token != tokens.end(); ++token, ++count) {
        if (token->starts_with(kDigestPrefix)) {
            // A later token of the same kind is still counted but does not replace the first
            // well-formed value.
            if (!entry.sha256) entry.sha256 = parse_digest(*token);
        } else if (token->starts_with(kSizePrefix)) {
            if (!entry.size) entry.size = parse_decimal<std::uint64_t>(token->substr(kSizePrefix.size()));
        } else {
            break;
        }
    }
    return count;
}

}  // namespace

std::string digest_token(const crypto::Sha256Digest& digest) {
    return std::string(kDigestPrefix) + crypto::base64_encode(digest);
}

std::string size_token(std::uint64_t size) { return fmt::format("{}{}", kSizePrefix, size); }

std::vector<PatchListLine> patch_list_lines(std::string_view text) {
    std::vector<PatchListLine> lines;
    for_each_line(text, [&](std::string_view line, std::size_t) {
        std::vector<std::string_view> tokens = tokens_of(line);
        if (tokens.size() < 2) return;
        // A first token that is not an index, such as the sequence keyword, skips the line.
        if (std::optional<std::uint32_t> index = parse_index(tokens[0])) {
            PatchListEntry entry{*index, std::string(tokens[1])};
            const std::size_t annotations = read_annotations(tokens, entry);
            lines.push_back({std::move(entry), std::move(tokens), annotations});
        }
    });
    return lines;
}

std::vector<PatchListEntry> parse_patch_list(std::string_view text) {
    std::vector<PatchListEntry> entries;
    for (PatchListLine& line : patch_list_lines(text)) entries.push_back(std::move(line.entry));
    // A stable sort keeps entries with equal indexes in the order of the text.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PatchListEntry& a, const PatchListEntry& b) { return a.index < b.index; });
    return entries;
}

common::Result<std::optional<SequenceLine>> find_sequence_line(std::string_view text) {
    std::optional<SequenceLine> found;
    std::size_t found_at = 0;
    std::optional<std::string> problem;
    for_each_line(text, [&](std::string_view line, std::size_t number) {
        const std::vector<std::string_view> tokens = tokens_of(line);
        // Once a problem is set, later lines are ignored, so the error names the first bad line.
        if (problem || tokens.empty() || tokens[0] != kSequenceKeyword) return;
        // Any token count other than two is an error: "#sequence 12 x" fails like "#sequence x".
        const auto sequence = tokens.size() == 2 ? parse_decimal<std::uint64_t>(tokens[1]) : std::nullopt;
        if (!sequence) {
            problem = fmt::format("Line {} of the patch list is not '{} NUMBER'", number, kSequenceKeyword);
        } else if (found) {
            // `found_at` is the earlier sequence line and `number` is the one that repeats it.
            problem = fmt::format("The patch list has more than one sequence line (lines {} and {})",
                                  found_at, number);
        } else {
            found = SequenceLine{*sequence, tokens[1]};
            found_at = number;
        }
    });
    if (problem) return common::fail(*problem);
    return found;
}

std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Only one mark is removed; a second one stays in the text.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

std::optional<std::size_t> first_line_not_utf8(std::string_view text) {
    std::optional<std::size_t> first;
    for_each_line(text, [&](std::string_view line, std::size_t number) {
        if (!first && !archive::is_valid_utf8(line)) first = number;
    });
    return first;
}

}  // namespace halvern::patcher
