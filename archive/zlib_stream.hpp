#pragma once

// zlib (RFC 1950) streams moved between a byte source and a byte sink through fixed buffers (short streams
// are inflated whole, see kWholeInflateLimit), so that archives of any size are compressed, decompressed
// and checksummed in bounded memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "archive/archive_error.hpp"

namespace archive {

using Bytes = std::vector<std::uint8_t>;

// Size of each of the input and output buffers of a stream.
inline constexpr std::size_t kZlibChunkSize = 64 * 1024;
// The level at which the library compresses everything it writes.
inline constexpr int kDefaultCompressionLevel = 6;

// Fills the front of the buffer; returns how many bytes it wrote, 0 once the input is exhausted.
using ByteSource = std::function<ArchiveResult<std::size_t>(std::span<std::uint8_t> buffer)>;
// Takes the next piece of output.
using ByteSink = std::function<ArchiveResult<void>(std::span<const std::uint8_t> bytes)>;

enum class InflateEnd {
    StreamEnd,    // the zlib stream was complete
    InputEnd,     // the input ran out before the stream ended
    OutputLimit,  // the stream would have produced more than the allowed output
};

struct InflateSummary {
    std::uint64_t produced = 0;  // bytes handed to the sink
    InflateEnd end = InflateEnd::StreamEnd;
};

// Inflates one zlib stream until the stream or the input ends. At most max_output bytes reach the sink:
// a stream that would produce more stops with InflateEnd::OutputLimit, so outside input cannot make it
// produce without bound. Corrupt data is an IoError, as are failures of the source; the sink's errors
// are passed on.
ArchiveResult<InflateSummary> inflate_stream(const ByteSource& source, const ByteSink& sink,
                                             std::uint64_t max_output);

// Streams whose stored bytes and announced content both fit in this many bytes are inflated whole, several
// times faster than piece by piece; longer ones stream through the fixed buffers, so memory stays bounded.
inline constexpr std::uint64_t kWholeInflateLimit = 8 << 20;
// The stored length of a stream that is not known up front; such a stream is inflated piece by piece.
inline constexpr std::uint64_t kUnknownStoredLength = std::numeric_limits<std::uint64_t>::max();

// What an archive records about one stored zlib stream.
struct StreamLengths {
    std::uint64_t stored = 0;     // the source yields at most this many bytes
    std::uint64_t announced = 0;  // the content length the archive announces
};

// Inflates like inflate_stream, with the same ends, output and errors; by the lengths it decides whether
// the stream is read and inflated whole or piece by piece. Every inflate of a stream whose content length
// is announced goes through here.
ArchiveResult<InflateSummary> inflate_announced(const ByteSource& source, StreamLengths lengths,
                                                const ByteSink& sink, std::uint64_t max_output);

// Inflates like inflate_stream, from a stream held whole in memory into one buffer: with a true announced
// content length, straight into a buffer of that size in one pass, several times faster than zlib. The
// buffer's capacity has room for `spare_eighths` eighths more, for a caller that appends to the content:
// room reserved but never written costs no memory.
ArchiveResult<InflateSummary> inflate_in_memory(std::span<const std::uint8_t> stored, std::uint64_t announced,
                                                Bytes& content, std::uint64_t max_output,
                                                unsigned spare_eighths = 0);

// The content that the zlib stream from `stored` inflates to, pulled piece by piece: each call fills the
// whole buffer unless the content ends first, and yields 0 once the stream or its input has ended.
// Corrupt data is an IoError, as are failures of `stored`. Two such sources read side by side compare
// contents in bounded memory.
ByteSource inflating_source(ByteSource stored);

// Inflates a stored entry of `stored_length` bytes whose content must be exactly `size` bytes: a stream
// that yields more or fewer is a ParsingError "Decompressed content is not as expected".
ArchiveResult<void> inflate_exact(const ByteSource& source, std::uint64_t stored_length, const ByteSink& sink,
                                  std::uint64_t size);

struct DeflateSummary {
    std::uint64_t consumed = 0;  // bytes taken from the source
    std::uint64_t produced = 0;  // compressed bytes handed to the sink
    std::uint32_t input_crc32 = 0;
};

// Compresses everything the source yields into one complete zlib stream.
ArchiveResult<DeflateSummary> deflate_stream(const ByteSource& source, const ByteSink& sink,
                                             int level = kDefaultCompressionLevel);

// CRC-32 as zlib and IEEE 802.3 define it, continued from `crc` (0 to start; empty input gives 0).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// A source that yields the given bytes; they must outlive the source.
ByteSource span_source(std::span<const std::uint8_t> bytes);
// A sink that appends to the given buffer.
ByteSink append_sink(Bytes& buffer);

// One-shot inflate of a whole buffer, up to the stream's or the input's end. Output beyond max_output
// is a ParsingError.
ArchiveResult<Bytes> inflate_buffer(std::span<const std::uint8_t> input, std::uint64_t max_output);
// Input up to this many bytes is deflated in one call, faster than through zlib's buffers;
// the worst-case room that takes stays virtual beyond what the stream fills. Larger input streams through
// zlib, so that a 32-bit process never needs so large a room at once.
inline constexpr std::size_t kWholeDeflateLimit = 256 << 20;

// One-shot deflate, at the default level unless told otherwise.
ArchiveResult<Bytes> deflate_buffer(std::span<const std::uint8_t> input,
                                    int level = kDefaultCompressionLevel);

}  // namespace archive
