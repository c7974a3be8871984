/*
 * Turns a page message's text into a PageRequest. An exact keyword match is tried first. Any other
 * text must pass a nesting-depth scan, then non-throwing JSON parsing, then the shape checks in
 * object_request. A failure at any step gives Ignored. keyword_of uses the same kKeywords table in
 * reverse.
 */
#include "src/ui/page_request.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <utility>

namespace halvern::ui {

namespace {

using Json = nlohmann::json;

// Each entry builds a fresh request. keyword_of compares only variant indexes, so each alternative
// may appear in just one entry.
constexpr std::array<std::pair<std::string_view, PageRequest (*)()>, 10> kKeywords{{
    {"play", [] { return PageRequest(page_request::Play{}); }},
    {"setup", [] { return PageRequest(page_request::Setup{}); }},
    {"exit", [] { return PageRequest(page_request::Exit{}); }},
    {"start_update", [] { return PageRequest(page_request::StartUpdate{}); }},
    {"cancel_update", [] { return PageRequest(page_request::CancelUpdate{}); }},
    {"reset_cache", [] { return PageRequest(page_request::ResetCache{}); }},
    {"manual_patch", [] { return PageRequest(page_request::ManualPatch{}); }},
    {"drag", [] { return PageRequest(page_request::Drag{}); }},
    {"retry", [] { return PageRequest(page_request::Retry{}); }},
    {"minimize", [] { return PageRequest(page_request::Minimize{}); }},
}};

// Whether no array or object in `text` is nested deeper than the limit (strings are skipped).
bool within_nesting_limit(std::string_view text) {
    // Brackets inside strings are not counted, and an escaped quote does not end a string. For
    // example, `[[1]]` peaks at depth 2, while 129 opening brackets in a row are refused.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char character : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                in_string = false;
            }
        } else if (character == '"') {
            in_string = true;
        } else if (character == '[' || character == '{') {
            // Checked on every opening bracket, so over-deep text is refused before the JSON
            // parser ever sees it.
            if (++depth > kMaxNesting) return false;
        } else if (character == ']' || character == '}') {
            --depth;
        }
    }
    return true;
}

// Gives no value when the key is missing or is not a string; for example, "url": 5 yields nothing.
std::optional<std::string> string_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

PageRequest object_request(const Json& message) {
    if (!message.is_object()) return page_request::Ignored{};
    const auto function = string_member(message, "function");
    if (!function) return page_request::Ignored{};
    const auto found = message.find("parameters");
    // A missing "parameters" becomes null, which fails the object check below. Every function
    // therefore needs a parameters object, even an empty one.
    const Json parameters = found == message.end() ? Json(nullptr) : *found;
    if (!parameters.is_object()) return page_request::Ignored{};

    if (*function == "open_url") {
        auto url = string_member(parameters, "url");
        if (!url) return page_request::Ignored{};
        return page_request::OpenUrl{std::move(*url)};
    }
    if (*function == "login") {
        auto login = string_member(parameters, "login");
        auto password = string_member(parameters, "password");
        // Both credentials must be strings; one missing or of another type ignores the whole
        // message.
        if (!login || !password) return page_request::Ignored{};
        return page_request::Login{std::move(*login), std::move(*password)};
    }
    return page_request::Ignored{};
}

}  // namespace

std::optional<std::string_view> keyword_of(const PageRequest& request) {
    for (const auto& [keyword, make] : kKeywords) {
        // Each step builds a request from the table just to compare variant indexes.
        if (make().index() == request.index()) return keyword;
    }
    return std::nullopt;
}

PageRequest parse_page_request(std::string_view text) {
    for (const auto& [keyword, request] : kKeywords) {
        // Only the whole text matches: " play" or "Play" are not keywords and go on to the JSON
        // path.
        if (text == keyword) return request();
    }
    if (!within_nesting_limit(text)) return page_request::Ignored{};
    // With exceptions off, invalid JSON gives a discarded value instead of throwing. A quoted
    // "play" parses as a JSON string, not an object, and is ignored.
    const Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded()) return page_request::Ignored{};
    return object_request(message);
}

}  // namespace halvern::ui
