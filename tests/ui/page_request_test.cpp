/*
 * Checks how parse_page_request turns one text message into a PageRequest, reading each result
 * through describe so that a request compares as one plain string. A bare keyword gives a request
 * with no data, and a JSON object whose "function" is open_url or login, with a "parameters"
 * object of string members, gives OpenUrl or Login. Every other text, including malformed or too
 * deeply nested JSON, gives Ignored. The nesting test pins the exact depth at which kMaxNesting
 * starts to refuse a message.
 */
#include "src/ui/page_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/common/overloaded.hpp"

namespace halvern::ui {
namespace {

// A request as one comparable line.
std::string describe(const PageRequest& request) {
    using namespace page_request;
    // std::visit needs a lambda for every alternative, so adding an alternative to PageRequest
    // without a line here fails to compile. The string parameters are joined with single spaces,
    // so "login ann p w" is login "ann" with password "p w".
    return std::visit(common::Overloaded{
                          [](const Play&) -> std::string { return "play"; },
                          [](const Setup&) -> std::string { return "setup"; },
                          [](const Exit&) -> std::string { return "exit"; },
                          [](const StartUpdate&) -> std::string { return "start_update"; },
                          [](const CancelUpdate&) -> std::string { return "cancel_update"; },
                          [](const ResetCache&) -> std::string { return "reset_cache"; },
                          [](const ManualPatch&) -> std::string { return "manual_patch"; },
                          [](const Drag&) -> std::string { return "drag"; },
                          [](const Minimize&) -> std::string { return "minimize"; },
                          [](const Retry&) -> std::string { return "retry"; },
                          [](const OpenUrl& open) { return "open_url " + open.url; },
                          [](const Login& login) { return "login " + login.login + " " + login.password; },
                          [](const Ignored&) -> std::string { return "ignored"; },
                      },
                      request);
}

// Wraps inner in depth pairs of brackets: nested(2, "x") is "[[x]]".
std::string nested(int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The object cases show that members may come in any order, that unknown members such as "extra"
// or "other" are skipped, and that whitespace before or after the object is allowed. Spaces inside
// values are kept as they are.
TEST(PageRequest, KeywordsAndObjectMessages) {
    struct Case {
        std::string text;
        std::string request;
    };
    const Case cases[] = {
        {"play", "play"},
        {"setup", "setup"},
        {"exit", "exit"},
        {"start_update", "start_update"},
        {"cancel_update", "cancel_update"},
        {"reset_cache", "reset_cache"},
        {"manual_patch", "manual_patch"},
        {"drag", "drag"},
        {"minimize", "minimize"},
        {"retry", "retry"},
        {R"({"function":"open_url","parameters":{"url":"x"}})", "open_url x"},
        {R"({"function":"open_url","parameters":{"url":"https://a b"}})", "open_url https://a b"},
        {R"({"function":"login","parameters":{"login":"ann","password":"p w"}})", "login ann p w"},
        {"{\"function\":\"login\",\"parameters\":{\"login\":\"a\",\"password\":\"b\",\"extra\":1}} \t\r\n",
         "login a b"},
        {R"( {"parameters":{"url":"u"},"other":[1],"function":"open_url"})", "open_url u"},
    };
    // Streaming c.text names the failing input in the message.
    for (const auto& c : cases) EXPECT_EQ(describe(parse_page_request(c.text)), c.request) << c.text;
}

// Keywords must match exactly, with no change of case, no added space and no quotes. An object is
// refused when anything follows it, when "function" is missing, not a string or not open_url or
// login, or when "parameters" or one of its needed string members is missing or has another type.
TEST(PageRequest, EverythingElseIsIgnored) {
    const std::string ignored[] = {
        "Play",
        " play",
        "play ",
        "\"play\"",
        "",
        "{",
        "[]",
        "42",
        R"({"function":"open_url","parameters":{"url":"x"}} x)",
        R"({"function":"open_url","parameters":{"url":"x"}}{})",
        R"({"parameters":{"url":"x"}})",
        R"({"function":7,"parameters":{"url":"x"}})",
        R"({"function":"play"})",
        R"({"function":"open_url"})",
        R"({"function":"open_url","parameters":null})",
        R"({"function":"open_url","parameters":["x"]})",
        R"({"function":"open_url","parameters":{"url":5}})",
        R"({"function":"login"})",
        R"({"function":"login","parameters":{"login":"a"}})",
        R"({"function":"login","parameters":{"login":"a","password":null}})",
        "{\"function\":\"open_url\",\"parameters\":{\"url\":\"\xff\"}}",
    };
    for (const auto& text : ignored) EXPECT_EQ(describe(parse_page_request(text)), "ignored") << text;
}

// Total depth is 1 for the object plus extra_depth for the brackets. The brackets inside the JSON
// string "[{" are text and add no depth.
TEST(PageRequest, NestingUpToTheLimitIsAccepted) {
    const auto message = [](int extra_depth) {
        // The object itself is one level; the extra member adds the rest.
        return R"({"function":"open_url","parameters":{"url":"u"},"extra":)" + nested(extra_depth, "\"[{\"") +
               "}";
    };
    // The depth here is 1 + (kMaxNesting - 1) = kMaxNesting, which is still accepted.
    EXPECT_EQ(describe(parse_page_request(message(kMaxNesting - 1))), "open_url u");
    // The depth here is kMaxNesting + 1, one over the limit, so the whole message is dropped.
    EXPECT_EQ(describe(parse_page_request(message(kMaxNesting))), "ignored");
}

}  // namespace
}  // namespace halvern::ui
