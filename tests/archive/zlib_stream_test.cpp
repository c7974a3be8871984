/*
 * Tests the streaming zlib layer. Content goes from a ByteSource through deflate_stream into an
 * append_sink, then back through inflate_stream, inflating_source, inflate_announced or
 * inflate_exact. Each path's summary (bytes consumed and produced, the input's CRC-32, the
 * InflateEnd reached) is checked against the actual buffers. Helpers build reproducible content
 * and drain a pull-style source, so push and pull inflation can be compared. Cases cover sizes on
 * both sides of kZlibChunkSize and kWholeInflateLimit, output limits, truncated, corrupt and
 * trailing input, and failures passed on from sources and sinks.
 */
#include "archive/zlib_stream.hpp"

#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace archive {
namespace {

// Copies the characters of text as raw bytes, so string literals can serve as content or as input
// that is not zlib data.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The fixed seed 7 gives the same bytes on every run, so failures reproduce and compressed sizes
// stay stable; such bytes barely compress.
Bytes random_bytes(std::size_t size) {
    std::mt19937 generator(7);
    Bytes bytes(size);
    // The cast keeps only the low 8 bits of each 32-bit draw.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Everything a source yields, read into a buffer of `piece` bytes at a time; every read but the last two
// (the final part and the 0 that ends the content) must fill the buffer.
Bytes pulled(const ByteSource& source, std::size_t piece) {
    Bytes all;
    Bytes buffer(piece);
    // short_reads counts reads that return fewer bytes than piece; the check below allows just one
    // of them before the terminating 0.
    for (std::size_t short_reads = 0;;) {
        auto count = source(buffer);
        EXPECT_TRUE(count);
        // A failed read is recorded by the EXPECT above and ends the loop with what was gathered,
        // so the caller compares partial content instead of looping on an error.
        if (!count || *count == 0) return all;
        if (*count < piece) {
            // Example: 2500 bytes read with piece 1000 come as 1000, 1000, 500, 0; the 500 is the
            // single short read allowed.
            EXPECT_EQ(++short_reads, 1u);
        }
        // Only the first count bytes of the buffer are fresh; the rest still hold an earlier read.
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count));
    }
}

TEST(ZlibStream, RoundTripsContentOfEverySizeClass) {
    // The empty content checks that a stream with no input still ends with StreamEnd and produces
    // 0 bytes.
    const Bytes contents[] = {
        {},
        bytes_of("hello"),
        random_bytes(3 * kZlibChunkSize + 17),  // incompressible, spans several buffers
        Bytes(5 * kZlibChunkSize, 'a'),         // compresses to much less than one buffer
    };
    for (const auto& content : contents) {
        Bytes compressed;
        // The summary reports bytes read, bytes written and the CRC-32 of what was read; the
        // checks below tie each figure to the real buffers.
        auto deflated = deflate_stream(span_source(content), append_sink(compressed));
        ASSERT_TRUE(deflated);
        EXPECT_EQ(deflated->consumed, content.size());
        EXPECT_EQ(deflated->produced, compressed.size());
        EXPECT_EQ(deflated->input_crc32, crc32(content));

        Bytes restored;
        // The limit equals the content size, so a complete stream ends with StreamEnd rather than
        // OutputLimit.
        auto inflated = inflate_stream(span_source(compressed), append_sink(restored), content.size());
        ASSERT_TRUE(inflated);
        EXPECT_EQ(inflated->end, InflateEnd::StreamEnd);
        EXPECT_EQ(inflated->produced, content.size());
        EXPECT_EQ(restored, content);
        // A piece of 1000 bytes does not line up with kZlibChunkSize, so the pull path is also
        // checked across chunk boundaries.
        EXPECT_EQ(pulled(inflating_source(span_source(compressed)), 1000), content);
    }
}

TEST(ZlibStream, StopsAtTheOutputLimit) {
    // Two chunks of output, so a limit one byte short cuts inside the second chunk.
    const Bytes content(2 * kZlibChunkSize, 'x');
    const Bytes compressed = *deflate_buffer(content);
    struct Case {
        std::uint64_t limit;
        InflateEnd end;
        std::uint64_t produced;
    };
    // A limit equal to the size ends normally; one byte short stops at OutputLimit with exactly
    // the limit produced; a limit of 0 produces nothing and is still a success.
    const Case cases[] = {
        {content.size(), InflateEnd::StreamEnd, content.size()},
        {content.size() - 1, InflateEnd::OutputLimit, content.size() - 1},
        {0, InflateEnd::OutputLimit, 0},
    };
    for (const auto& c : cases) {
        Bytes restored;
        auto inflated = inflate_stream(span_source(compressed), append_sink(restored), c.limit);
        ASSERT_TRUE(inflated);
        EXPECT_EQ(inflated->end, c.end) << c.limit;
        EXPECT_EQ(inflated->produced, c.produced) << c.limit;
        EXPECT_EQ(restored.size(), c.produced) << c.limit;
    }
    // inflate_buffer treats reaching the limit as a ParsingError, whereas inflate_stream reports
    // it as an ordinary end.
    auto limited = inflate_buffer(compressed, content.size() - 1);
    ASSERT_FALSE(limited);
    EXPECT_TRUE(limited.error().is<ParsingError>());
}

TEST(ZlibStream, TruncatedInputEndsWithWhatWasDecoded) {
    const Bytes content = random_bytes(kZlibChunkSize);
    Bytes compressed = *deflate_buffer(content);
    // Halving the stream drops the end of the deflate data and the checksum, yet inflate_stream
    // still succeeds and reports InputEnd.
    compressed.resize(compressed.size() / 2);
    Bytes restored;
    auto inflated = inflate_stream(span_source(compressed), append_sink(restored), content.size());
    ASSERT_TRUE(inflated);
    EXPECT_EQ(inflated->end, InflateEnd::InputEnd);
    // What was decoded must be a non-empty prefix of the original content.
    ASSERT_GT(restored.size(), 0u);
    EXPECT_TRUE(std::equal(restored.begin(), restored.end(), content.begin()));
    // The pull path must stop at the same point and yield the same bytes.
    EXPECT_EQ(pulled(inflating_source(span_source(compressed)), 1000), restored);
}

TEST(ZlibStream, CorruptDataIsAnIoError) {
    // This text is not valid zlib data, so decoding fails at once.
    const Bytes not_zlib = bytes_of("this is not a zlib stream");
    auto inflated = inflate_buffer(not_zlib, 1024);
    ASSERT_FALSE(inflated);
    // Malformed compressed input is an IoError, unlike reaching the output limit, which is a
    // ParsingError.
    EXPECT_TRUE(inflated.error().is<IoError>());
    Bytes buffer(1024);
    // The pull source reports the same failure on its first read.
    auto pulled = inflating_source(span_source(not_zlib))(buffer);
    ASSERT_FALSE(pulled);
    EXPECT_TRUE(pulled.error().is<IoError>());
}

TEST(ZlibStream, PassesOnSourceAndSinkFailures) {
    // This source fails on every read, to show that its error reaches the caller unchanged.
    const ByteSource failing_source = [](std::span<std::uint8_t>) -> ArchiveResult<std::size_t> {
        return archive_failure(IoError{"disk gone"});
    };
    const ByteSink failing_sink = [](std::span<const std::uint8_t>) -> ArchiveResult<void> {
        return archive_failure(SerializationError{"full"});
    };
    Bytes sink_buffer;
    // The display text is the source's own IoError, with no context added on the way out.
    EXPECT_EQ(inflate_stream(failing_source, append_sink(sink_buffer), 10).error().display(),
              "io error: disk gone");
    EXPECT_EQ(deflate_stream(failing_source, append_sink(sink_buffer)).error().display(),
              "io error: disk gone");
    const Bytes content = bytes_of("content");
    // A sink's failure keeps its own kind rather than being turned into an IoError.
    EXPECT_TRUE(deflate_stream(span_source(content), failing_sink).error().is<SerializationError>());
    EXPECT_TRUE(inflate_stream(span_source(*deflate_buffer(content)), failing_sink, 100)
                    .error()
                    .is<SerializationError>());
}

// front is taken by value, so appending leaves the caller's buffer untouched.
Bytes concatenated(Bytes front, const Bytes& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// Reduces a result to one comparable string: the error text, or else the end code, the produced
// count and the CRC-32 of the output. A mismatch then shows which part differs.
std::string outcome_of(const ArchiveResult<InflateSummary>& inflated, const Bytes& output) {
    if (!inflated) return "error: " + inflated.error().display();
    return std::to_string(static_cast<int>(inflated->end)) + " " + std::to_string(inflated->produced) + " " +
           std::to_string(crc32(output));
}

// Streams inflated whole (both lengths at most kWholeInflateLimit) and piece by piece (either above it)
// must end, produce and fail exactly as plain streaming does, whatever the stream holds.
TEST(ZlibStream, AnnouncedInflateAgreesWithStreamingAroundTheWholeInflateLimit) {
    // at_limit is the largest size that is inflated whole; above_limit, one byte more, is inflated
    // piece by piece.
    const Bytes at_limit(kWholeInflateLimit, 'a');
    const Bytes above_limit(kWholeInflateLimit + 1, 'a');
    const Bytes small = bytes_of("small content");
    const Bytes deflated_small = *deflate_buffer(small);
    // Deflated random bytes come out larger than their content, so the stored length passes the
    // limit while the announced length sits exactly on it.
    const Bytes incompressible = *deflate_buffer(random_bytes(kWholeInflateLimit));  // stored above the limit
    Bytes truncated = deflated_small;
    truncated.resize(truncated.size() - 4);  // the checksum is missing
    Bytes corrupt = deflated_small;
    // Overwrites the third byte, the first one after the two-byte zlib header, so decoding fails
    // inside the deflate data.
    corrupt[2] = 0xFF;
    struct Case {
        const char* what;
        Bytes stored;
        std::uint64_t announced;
    };
    const Case cases[] = {
        {"content at the limit", *deflate_buffer(at_limit), at_limit.size()},
        {"content above the limit", *deflate_buffer(above_limit), above_limit.size()},
        {"stored bytes above the limit", incompressible, kWholeInflateLimit},
        {"longer than announced", *deflate_buffer(at_limit), at_limit.size() - 1},
        {"shorter than announced", deflated_small, small.size() + 1},
        {"trailing bytes", concatenated(deflated_small, bytes_of("trailer")), small.size()},
        {"truncated", truncated, small.size()},
        {"corrupt", corrupt, small.size()},
        {"no stored bytes", {}, 0},
    };
    for (const auto& c : cases) {
        // Each case runs with the output limit at the announced length and one above it, so limits
        // fall on both sides of the real content size.
        for (const std::uint64_t max_output : {c.announced, c.announced + 1}) {
            Bytes streamed;
            const auto expected = inflate_stream(span_source(c.stored), append_sink(streamed), max_output);
            Bytes announced;
            // inflate_announced is given both the stored and the announced length. Whichever way
            // it inflates, its result must match plain streaming exactly.
            const auto inflated = inflate_announced(span_source(c.stored), {c.stored.size(), c.announced},
                                                    append_sink(announced), max_output);
            EXPECT_EQ(outcome_of(inflated, announced), outcome_of(expected, streamed)) << c.what;
            // The bytes are compared as well, since outcome_of sees only the CRC-32 of the output.
            EXPECT_EQ(announced, streamed) << c.what;
        }
    }
}

TEST(ZlibStream, ExactInflateRefusesContentOfAnotherSizeOnEitherSideOfTheLimit) {
    // Both sizes are tested because content at the limit and content above it take different
    // inflation paths.
    for (const std::uint64_t size : {kWholeInflateLimit, kWholeInflateLimit + 1}) {
        const Bytes content(size, 'b');
        const Bytes stored = *deflate_buffer(content);
        Bytes restored;
        EXPECT_TRUE(inflate_exact(span_source(stored), stored.size(), append_sink(restored), size));
        EXPECT_EQ(restored, content);
        // Announcing one byte fewer or one more must both be refused with the same ParsingError
        // text.
        for (const std::uint64_t announced : {size - 1, size + 1}) {
            Bytes ignored;
            const auto refused =
                inflate_exact(span_source(stored), stored.size(), append_sink(ignored), announced);
            ASSERT_FALSE(refused) << announced;
            EXPECT_EQ(refused.error().display(),
                      "failed to parse archive: Decompressed content is not as expected");
        }
    }
}

TEST(ZlibStream, Crc32MatchesTheStandardCheckValues) {
    // The CRC-32 of no bytes is 0.
    EXPECT_EQ(crc32({}), 0u);
    // 0xCBF43926 is the standard CRC-32 check value for the nine ASCII digits.
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
    const Bytes whole = bytes_of("123456789");
    // The second argument carries the CRC of earlier bytes. So the CRC of the first four digits,
    // continued over the last five, equals the CRC of all nine.
    EXPECT_EQ(crc32(std::span(whole).subspan(4), crc32(std::span(whole).first(4))), 0xCBF43926u);
}

}  // namespace
}  // namespace archive
