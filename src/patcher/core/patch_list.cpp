#include "src/patcher/core/patch_list.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "src/crypto/base64.hpp"

namespace halvern::patcher {
namespace {

// The UTF-8 forms of the Unicode white-space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideWhitespace{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// The byte length of the white-space character that `text` starts with, or 0.
std::size_t whitespace_length(std::string_view text) {
    const char first = text.front();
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

std::optional<std::uint32_t> parse_index(std::string_view token) {
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.empty() ||
        !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t index = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return index;
}

std::optional<crypto::Sha256Digest> parse_digest(std::string_view token) {
    if (!token.starts_with(kDigestPrefix)) return std::nullopt;
    const auto bytes = crypto::base64_decode(token.substr(kDigestPrefix.size()));
    crypto::Sha256Digest digest;
    if (!bytes || bytes->size() != digest.size()) return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), digest.begin());
    return digest;
}

}  // namespace

std::string digest_token(const crypto::Sha256Digest& digest) {
    return std::string(kDigestPrefix) + crypto::base64_encode(digest);
}

std::vector<PatchListLine> patch_list_lines(std::string_view text) {
    std::vector<PatchListLine> lines;
    while (!text.empty()) {
        std::size_t line_end = text.find('\n');
        std::string_view line = text.substr(0, line_end);
        text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
        std::vector<std::string_view> tokens = tokens_of(line);
        if (tokens.size() < 2) continue;
        if (std::optional<std::uint32_t> index = parse_index(tokens[0])) {
            auto digest = tokens.size() > 2 ? parse_digest(tokens[2]) : std::nullopt;
            lines.push_back({{*index, std::string(tokens[1]), digest}, std::move(tokens)});
        }
    }
    return lines;
}

std::vector<PatchListEntry> parse_patch_list(std::string_view text) {
    std::vector<PatchListEntry> entries;
    for (PatchListLine& line : patch_list_lines(text)) entries.push_back(std::move(line.entry));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PatchListEntry& a, const PatchListEntry& b) { return a.index < b.index; });
    return entries;
}

}  // namespace halvern::patcher
