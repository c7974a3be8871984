/*
 * Checks Base64 round trips against known encodings, and that decoding refuses malformed text by
 * returning no value rather than a partial result.
 */
#include "src/crypto/base64.hpp"

#include <gtest/gtest.h>

namespace halvern::crypto {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE", "//4="}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        EXPECT_EQ(base64_decode(encoded), bytes_of(plain)) << encoded;
    }
}

TEST(Base64, RefusesAnythingButStrictText) {
    // The cases cover missing padding, whitespace, stray characters, the URL-safe alphabet,
    // non-zero leftover bits and text after the padding.
    for (const char* text : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm9v!", "Zh==", "-_4=", "Zm9vYg==Zg=="}) {
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace halvern::crypto
