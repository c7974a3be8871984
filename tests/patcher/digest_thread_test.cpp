#include "src/patcher/core/digest_thread.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvern::patcher {
namespace {

crypto::Sha256Digest digest_of(std::string_view bytes) {
    crypto::Sha256 digest;
    digest.update(bytes);
    return digest.finish();
}

// Bytes that differ from stream to stream and from place to place, so a piece given to the wrong digest
// or taken out of order changes the result.
std::string stream_bytes(std::size_t stream, std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + stream * 7919) >> 3);
    return bytes;
}

// Several streams fed in turns, in pieces of varied sizes, as the transfers of a download feed theirs.
TEST(DigestThreadTest, InterleavedStreamsEachGetTheDigestOfTheirOwnBytes) {
    const struct {
        const char* what;
        std::size_t stream_length;
        std::size_t piece_length;
    } cases[] = {
        {"single bytes", 300, 1},
        {"pieces below the wake-up size", 200'000, 16 * 1024},
        // Together far more than may wait, so adding has to wait for the thread.
        {"pieces above the wake-up size", 3 * DigestThread::kMaxWaitingBytes, 300 * 1024},
        {"pieces larger than may wait", 2 * DigestThread::kMaxWaitingBytes + 5,
         DigestThread::kMaxWaitingBytes + 1},
    };
    constexpr std::size_t kStreams = 5;
    for (const auto& c : cases) {
        std::vector<std::string> streams;
        for (std::size_t s = 0; s < kStreams; ++s) streams.push_back(stream_bytes(s, c.stream_length + s));
        std::vector<crypto::Sha256> digests(kStreams);
        DigestThread thread;
        for (std::size_t offset = 0; offset < c.stream_length + kStreams; offset += c.piece_length) {
            for (std::size_t s = 0; s < kStreams; ++s) {
                const std::string_view bytes(streams[s]);
                if (offset < bytes.size()) thread.add(digests[s], bytes.substr(offset, c.piece_length));
            }
        }
        thread.wait_until_done();
        for (std::size_t s = 0; s < kStreams; ++s)
            EXPECT_EQ(digests[s].finish(), digest_of(streams[s])) << c.what << ", stream " << s;
    }
}

// A download that completes one file while others go on waits for that file's bytes, then adds more.
TEST(DigestThreadTest, WaitingLeavesTheThreadReadyForMore) {
    crypto::Sha256 digest;
    DigestThread thread;
    thread.add(digest, "first");
    thread.wait_until_done();
    EXPECT_EQ(digest.finish(), digest_of("first"));
    thread.add(digest, "");
    thread.add(digest, " and second");
    thread.wait_until_done();
    EXPECT_EQ(digest.finish(), digest_of("first and second"));
}

}  // namespace
}  // namespace halvern::patcher
