#include "src/crypto/sha256.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include "tests/archive/scratch_folder.hpp"

namespace halvern::crypto {
namespace {

std::string hex(const Sha256Digest& digest) {
    std::string text;
    for (std::uint8_t byte : digest) text += fmt::format("{:02x}", byte);
    return text;
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(hex(Sha256().finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 abc;
    abc.update("abc");
    EXPECT_EQ(hex(abc.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    const std::string whole(200000, 'x');
    Sha256 at_once;
    at_once.update(whole);
    Sha256 in_pieces;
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
    EXPECT_FALSE(sha256_of_file(folder / "missing"));
}

}  // namespace
}  // namespace halvern::crypto
