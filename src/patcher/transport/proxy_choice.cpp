/*
 * Chooses the proxy for one URL from the system's proxy settings. proxy_for_url first tests the
 * URL's host against the bypass patterns (entries_of splits the list, matches_pattern compares
 * each lowercased entry), and only then scans the proxy list for an entry named after the scheme,
 * or one with no name.
 */
#include "src/patcher/transport/proxy_choice.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "src/patcher/transport/url.hpp"

namespace halvern::patcher::transport {
namespace {

// Lowercases byte by byte with std::tolower, so an entry "HTTP=a:80" still matches the scheme
// "http" that Url::origin gives.
std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The system separates the entries of both lists with ';' or white space.
std::vector<std::string_view> entries_of(std::string_view list) {
    std::vector<std::string_view> entries;
    const auto is_separator = [](char c) { return c == ';' || std::isspace(static_cast<unsigned char>(c)); };
    std::size_t position = 0;
    while (position < list.size()) {
        while (position < list.size() && is_separator(list[position])) ++position;
        std::size_t end = position;
        while (end < list.size() && !is_separator(list[end])) ++end;
        // Runs of separators produce no empty entries: "a;; b" gives "a" and "b".
        if (end > position) entries.push_back(list.substr(position, end - position));
        position = end;
    }
    return entries;
}

// '*' matches any text, itself included; the rest matches itself.
bool matches_pattern(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        // The star tries every split, from taking nothing to taking the whole rest: "*.internal"
        // matches "build.internal" by skipping "build".
        for (std::size_t skipped = 0; skipped <= text.size(); ++skipped) {
            if (matches_pattern(pattern.substr(1), text.substr(skipped))) return true;
        }
        return false;
    }
    return !text.empty() && pattern.front() == text.front() &&
           matches_pattern(pattern.substr(1), text.substr(1));
}

bool bypasses(std::string_view bypass_list, std::string_view host) {
    const auto patterns = entries_of(bypass_list);
    return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view entry) {
        // Compared as written, not lowercased; it matches hosts with no dot, such as "localhost".
        if (entry == "<local>") return host.find('.') == std::string_view::npos;
        std::string pattern = lower_case(entry);
        if (const auto scheme_end = pattern.find("://"); scheme_end != std::string::npos) {
            pattern.erase(0, scheme_end + 3);
        }
        return matches_pattern(pattern, host);
    });
}

}  // namespace

std::string proxy_for_url(const platform::SystemProxySettings& settings, std::string_view url) {
    const auto parsed = Url::parse(url);
    const Origin origin = parsed ? parsed->origin() : Origin{};
    // A URL that does not parse skips the bypass list and, having no scheme, can only get the
    // entry without one.
    if (parsed && bypasses(settings.bypass, origin.host)) return "";
    std::string_view without_scheme;
    for (const std::string_view entry : entries_of(settings.proxy)) {
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            // Only the first entry without a scheme is kept, and a later entry for the scheme
            // still wins: "c:3128 https=b:8443" gives "b:8443" for an https URL.
            if (without_scheme.empty()) without_scheme = entry;
        } else if (!origin.scheme.empty() && lower_case(entry.substr(0, equals)) == origin.scheme) {
            return std::string(entry.substr(equals + 1));
        }
    }
    return std::string(without_scheme);
}

}  // namespace halvern::patcher::transport
