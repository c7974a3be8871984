/*
 * Checks the incremental SHA-256 against published digests, across moves, across uneven pieces and
 * over a file. For a missing file it gives an empty result instead of a digest.
 */
#include "src/crypto/sha256.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include "tests/support/scratch_folder.hpp"

namespace halvern::crypto {
namespace {

// Each byte becomes two lowercase hex digits, so a digest turns into 64 characters that compare
// directly with the published texts.
std::string hex(const Sha256Digest& digest) {
    std::string text;
    for (std::uint8_t byte : digest) text += fmt::format("{:02x}", byte);
    return text;
}

// FIPS 180-4's examples, and the million "a" of its earlier editions.
TEST(Sha256, KnownDigests) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        Sha256 digest;
        digest.update(c.message);
        EXPECT_EQ(hex(digest.finish()), c.digest) << c.message.substr(0, 10);
    }
}

TEST(Sha256, AMovedDigestGoesOnWhereItWas) {
    Sha256 first;
    first.update("ab");
    // The state after "ab" must survive a move construction and then a move assignment, ending as
    // the digest of "abc".
    Sha256 moved(std::move(first));
    moved.update("c");
    Sha256 assigned;
    assigned = std::move(moved);
    EXPECT_EQ(hex(assigned.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    const std::string whole(200000, 'x');
    Sha256 at_once;
    at_once.update(whole);
    Sha256 in_pieces;
    // 777 is not a multiple of the 64-byte block, so pieces straddle block edges. The last piece
    // is the 311 bytes left after 257 full pieces.
    for (std::size_t at = 0; at < whole.size(); at += 777)
        in_pieces.update(std::string_view(whole).substr(at, 777));
    EXPECT_EQ(in_pieces.finish(), at_once.finish());
    EXPECT_EQ(in_pieces.finish(), at_once.finish());  // finishing leaves the state as it was
}

TEST(Sha256, OfAFileAndOfAMissingFile) {
    archive::testing::ScratchFolder folder;
    const std::string content(150000, 'q');
    archive::testing::write_file(folder / "f", content);
    Sha256 expected;
    expected.update(content);
    EXPECT_EQ(sha256_of_file(folder / "f"), expected.finish());
    // A missing file yields a falsy result rather than the digest of nothing.
    EXPECT_FALSE(sha256_of_file(folder / "missing"));
}

}  // namespace
}  // namespace halvern::crypto
