/*
 * Checks Ed25519 signing and verification with freshly generated keys, the Base64 text forms of
 * keys and signatures, and the parsers' error texts. Those texts name only the expected size and
 * never the input.
 */
#include "src/crypto/ed25519.hpp"

#include <gtest/gtest.h>

namespace halvern::crypto {
namespace {

TEST(Ed25519, ASignatureVerifiesOnlyForItsMessageAndKey) {
    const SecretKey key = generate_secret_key();
    const SecretKey other = generate_secret_key();
    const Signature signature = sign("1 a.thor\n", key);
    EXPECT_TRUE(verify("1 a.thor\n", signature, key.public_key()));
    EXPECT_FALSE(verify("1 b.thor\n", signature, key.public_key()));
    EXPECT_FALSE(verify("1 a.thor\n", signature, other.public_key()));
    Signature changed = signature;
    // Flipping a single bit of the signature must be enough to make verification fail.
    changed[10] ^= 1;
    EXPECT_FALSE(verify("1 a.thor\n", changed, key.public_key()));
}

TEST(Ed25519, TextFormsGoBackAndForth) {
    const SecretKey key = generate_secret_key();
    const std::string public_text = to_text(key.public_key());
    // 32 bytes in Base64 take 44 characters: 11 groups of four, with the last group padded.
    EXPECT_EQ(public_text.size(), 44u);
    // The parser accepts surrounding spaces and a CRLF line ending.
    EXPECT_EQ(parse_public_key(" " + public_text + "\r\n"), key.public_key());
    const auto secret = parse_secret_key(secret_key_text(key) + "\n");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->bytes(), key.bytes());
    const Signature signature = sign("list", key);
    EXPECT_EQ(parse_signature(to_text(signature)), signature);
}

TEST(Ed25519, WrongTextsAreRefusedWithoutRepeatingThem) {
    const SecretKey key = generate_secret_key();
    const std::string signature_text = to_text(sign("x", key));
    EXPECT_EQ(parse_public_key(signature_text).error().full(), "A public key is not 32 bytes in Base64");
    EXPECT_EQ(parse_public_key("not base64").error().full(), "A public key is not 32 bytes in Base64");
    EXPECT_EQ(parse_signature(to_text(key.public_key())).error().full(),
              "A signature is not 64 bytes in Base64");
    const std::string secret_text = secret_key_text(key);
    // Forty characters decode cleanly to 30 bytes, so the refusal comes from the length check and
    // not from the Base64 decoding.
    const auto cut = parse_secret_key(secret_text.substr(0, 40));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().full(), "A secret key is not 64 bytes in Base64");
}

}  // namespace
}  // namespace halvern::crypto
