#pragma once

// What a message from the page asks for: one of the keywords, or an object message naming a function
// with its parameters. Anything else is ignored.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace halvern::ui {

namespace page_request {
struct Play {};
struct Setup {};
struct Exit {};
struct StartUpdate {};
struct CancelUpdate {};
struct ResetCache {};
struct ManualPatch {};
struct Drag {};
struct Minimize {};
// Load the index address again (the built-in page's Retry).
struct Retry {};
struct OpenUrl {
    std::string url;
};
struct Login {
    std::string login;
    std::string password;
};
// Not a keyword, not valid JSON, not an object, an unknown function or parameters of the wrong shape.
struct Ignored {};
}  // namespace page_request

using PageRequest =
    std::variant<page_request::Play, page_request::Setup, page_request::Exit, page_request::StartUpdate,
                 page_request::CancelUpdate, page_request::ResetCache, page_request::ManualPatch,
                 page_request::Drag, page_request::Minimize, page_request::Retry, page_request::OpenUrl,
                 page_request::Login, page_request::Ignored>;

// JSON nested deeper than this is refused.
inline constexpr int kMaxNesting = 128;

// Keywords are compared exactly with the whole text; anything else is read as a JSON object
// {"function": NAME, "parameters": {...}}, white space allowed after it, other keys ignored.
PageRequest parse_page_request(std::string_view text);

// The keyword that asks for `request`; nothing for an object message's request or an ignored one.
std::optional<std::string_view> keyword_of(const PageRequest& request);

}  // namespace halvern::ui
