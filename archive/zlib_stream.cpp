/*
 * Compresses and decompresses zlib streams between pull sources and push sinks. The streaming
 * paths drive zlib in fixed chunks: a feeder refills the z_stream from the source only when zlib
 * has used all its input, and each round's output goes to the sink. The whole-buffer paths use
 * libdeflate when the data is small enough to hold in memory. When libdeflate refuses a stream,
 * zlib's streaming inflate runs on the same bytes. Inflation can be capped by max_output, and the
 * returned summaries say how much was produced or consumed and how a stream ended.
 */
#include "archive/zlib_stream.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <libdeflate.h>
#include <zlib.h>

namespace archive {

namespace {

// Owns an initialised z_stream and ends it in whichever direction it was opened.
class ZStream {
public:
    enum class Direction { Inflate, Deflate };

    explicit ZStream(Direction direction) : direction_(direction) {}
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    // Ends only a stream that init set up, with the end call matching the direction it was opened
    // in.
    ~ZStream() {
        if (!initialised_) return;
        if (direction_ == Direction::Inflate) {
            inflateEnd(&stream_);
        } else {
            deflateEnd(&stream_);
        }
    }

    // level matters only for deflation. If init fails, initialised_ stays false and the destructor
    // does nothing.
    ArchiveResult<void> init(int level = kDefaultCompressionLevel) {
        const int rc =
            direction_ == Direction::Inflate ? inflateInit(&stream_) : deflateInit(&stream_, level);
        if (rc != Z_OK) return archive_failure(zlib_error("zlib could not be initialised", rc));
        initialised_ = true;
        return {};
    }

    z_stream* operator->() { return &stream_; }
    z_stream* get() { return &stream_; }

    ArchiveError zlib_error(const std::string& what, int rc) const {
        // The stream's own message, which zlib sets on data errors, is preferred over the generic
        // text for the return code.
        const char* detail = stream_.msg != nullptr ? stream_.msg : zError(rc);
        return IoError{what + " (" + detail + ")"};
    }

private:
    Direction direction_;
    // Value-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream stream_{};
    bool initialised_ = false;
};

// Refills an empty input buffer from the source; remembers when the source is exhausted.
class InputFeeder {
public:
    explicit InputFeeder(const ByteSource& source) : source_(source), buffer_(kZlibChunkSize) {}

    // Returns the bytes newly read (empty when nothing was needed or nothing is left).
    ArchiveResult<std::span<const std::uint8_t>> refill(z_stream& stream) {
        // Does nothing while zlib still holds unread input, so no bytes are overwritten before
        // zlib consumes them; after the source has returned zero it is never asked again.
        if (stream.avail_in != 0 || exhausted_) return std::span<const std::uint8_t>{};
        auto count = TRY(source_(buffer_));
        // Only a zero-byte read counts as the end of the source.
        exhausted_ = count == 0;
        stream.next_in = buffer_.data();
        stream.avail_in = static_cast<uInt>(count);
        return std::span<const std::uint8_t>(buffer_.data(), count);
    }

    bool exhausted() const { return exhausted_; }

private:
    // Held by reference, so the source must outlive the feeder.
    const ByteSource& source_;
    Bytes buffer_;
    bool exhausted_ = false;
};

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// Everything the source yields, up to `length` bytes.
ArchiveResult<Bytes> read_whole(const ByteSource& source, std::uint64_t length) {
    // All length bytes are allocated up front; a source that ends early leaves the vector trimmed
    // to what arrived.
    Bytes bytes(length);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto count = TRY(source(std::span(bytes).subspan(filled)));
        if (count == 0) break;
        filled += count;
    }
    bytes.resize(filled);
    return bytes;
}

// Decodes a whole stream straight into `content`, whose size is the room given, and trims it to what the
// stream produced. False when libdeflate refuses the stream: corrupt, cut short, or larger than the room.
bool decode_whole(std::span<const std::uint8_t> stored, Bytes& content) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    // Returning false sends the caller to zlib, which reports its own errors.
    if (decompressor == nullptr) return false;
    std::size_t produced = 0;
    // The pointer for the produced length lets the stream end short of the room, while a stream
    // that needs more room fails.
    const auto result = libdeflate_zlib_decompress_ex(decompressor.get(), stored.data(), stored.size(),
                                                      content.data(), content.size(), nullptr, &produced);
    if (result != LIBDEFLATE_SUCCESS) return false;
    content.resize(produced);
    return true;
}

// libdeflate decodes only whole buffers and says nothing of what a stream it refuses would have yielded,
// so such a stream is inflated again by zlib: every ending, partial output and error text stays zlib's.
ArchiveResult<InflateSummary> inflate_whole(const ByteSource& source, StreamLengths lengths,
                                            const ByteSink& sink, std::uint64_t max_output) {
    // Everything is read first because libdeflate needs the whole stream at once.
    auto stored = TRY(read_whole(source, lengths.stored));
    // For example, with 1000 bytes announced and a cap of 600, a stream of 1000 bytes does not
    // fit. libdeflate fails, and zlib inflates the stream again and stops at 600 with OutputLimit.
    Bytes content(std::min(lengths.announced, max_output));
    // The source is already drained, so the fallback reads the stored bytes held in memory.
    if (!decode_whole(stored, content)) return inflate_stream(span_source(stored), sink, max_output);
    if (!content.empty()) {
        TRY(sink(content));
    }
    return InflateSummary{content.size(), InflateEnd::StreamEnd};
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// One zlib stream from libdeflate in one call; nothing when it cannot have the memory. The room for the
// worst case is never written beyond what the stream takes, so only that much of it becomes resident.
std::optional<Bytes> encode_whole(std::span<const std::uint8_t> input, int level) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(level));
    if (compressor == nullptr) return std::nullopt;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), input.size());
    // With nothrow, a failed allocation leads to the empty result and the streaming fallback
    // instead of an exception.
    const std::unique_ptr<std::uint8_t[]> room(new (std::nothrow) std::uint8_t[bound]);
    if (room == nullptr) return std::nullopt;
    const std::size_t produced =
        libdeflate_zlib_compress(compressor.get(), input.data(), input.size(), room.get(), bound);
    // libdeflate returns 0 when the stream does not fit in the room given.
    if (produced == 0) return std::nullopt;
    return Bytes(room.get(), room.get() + produced);
}

}  // namespace

ArchiveResult<InflateSummary> inflate_announced(const ByteSource& source, StreamLengths lengths,
                                                const ByteSink& sink, std::uint64_t max_output) {
    // Both lengths must be within the limit; otherwise the stream is inflated chunk by chunk
    // without being held whole.
    if (lengths.stored <= kWholeInflateLimit && lengths.announced <= kWholeInflateLimit) {
        return inflate_whole(source, lengths, sink, max_output);
    }
    return inflate_stream(source, sink, max_output);
}

ArchiveResult<InflateSummary> inflate_in_memory(std::span<const std::uint8_t> stored, std::uint64_t announced,
                                                Bytes& content, std::uint64_t max_output,
                                                unsigned spare_eighths) {
    // Deflate cannot shrink data more than this, so a larger announcement is surely false.
    constexpr std::uint64_t kMostInflatedPerStoredByte = 1032;
    // For example, 10 stored bytes with 1,000,000 announced and a larger cap give a room of 10 *
    // 1032 + 1024 = 11344.
    const std::uint64_t room =
        std::min({announced, max_output, stored.size() * kMostInflatedPerStoredByte + 1024});
    // Each spare eighth reserves another room / 8 of capacity beyond the room; a room of 800 with
    // two spare eighths reserves 1000.
    content.reserve(static_cast<std::size_t>(room + room / 8 * spare_eighths));
    content.resize(static_cast<std::size_t>(room));
    if (decode_whole(stored, content)) return InflateSummary{content.size(), InflateEnd::StreamEnd};
    // The failed libdeflate attempt may have left bytes behind, so content is cleared before zlib
    // appends to it.
    content.clear();
    return inflate_stream(span_source(stored), append_sink(content), max_output);
}

ArchiveResult<InflateSummary> inflate_stream(const ByteSource& source, const ByteSink& sink,
                                             std::uint64_t max_output) {
    ZStream stream(ZStream::Direction::Inflate);
    TRY(stream.init());
    InputFeeder feeder(source);
    Bytes output(kZlibChunkSize);
    InflateSummary summary;
    for (;;) {
        TRY(feeder.refill(*stream.get()));
        stream->next_out = output.data();
        stream->avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(stream.get(), Z_NO_FLUSH);
        const std::size_t produced = output.size() - stream->avail_out;
        // summary.produced never grows past max_output, so this subtraction cannot wrap.
        const std::uint64_t allowed = std::min<std::uint64_t>(produced, max_output - summary.produced);
        if (allowed > 0) {
            TRY(sink(std::span(output.data(), allowed)));
            summary.produced += allowed;
        }
        // Output past the cap is dropped and reported as OutputLimit, even if the stream ended in
        // this same round.
        if (allowed < produced) {
            summary.end = InflateEnd::OutputLimit;
            return summary;
        }
        if (rc == Z_STREAM_END) {
            summary.end = InflateEnd::StreamEnd;
            return summary;
        }
        // No output and no more input means the stream was cut short. This is reported as InputEnd
        // rather than as an error, and the caller decides what it means.
        if (rc == Z_BUF_ERROR && produced == 0 && feeder.exhausted()) {
            summary.end = InflateEnd::InputEnd;
            return summary;
        }
        // Any other Z_BUF_ERROR only means no progress was made in this round, so the loop
        // continues.
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return archive_failure(stream.zlib_error("corrupt deflate stream", rc));
    }
}

ByteSource inflating_source(ByteSource stored) {
    // A ByteSource is copied around, so the stream's state is shared by the copies.
    struct State {
        explicit State(ByteSource source) : stored(std::move(source)), feeder(stored) {}
        ByteSource stored;
        InputFeeder feeder;
        ZStream stream{ZStream::Direction::Inflate};
        bool initialised = false;
        bool ended = false;
    };
    // Creating the state once and capturing it by shared pointer keeps the feeder's reference to
    // stored valid for as long as any copy lives.
    auto state = std::make_shared<State>(std::move(stored));
    return [state](std::span<std::uint8_t> buffer) -> ArchiveResult<std::size_t> {
        // zlib is initialised on the first read, so building the source does no zlib work.
        if (!state->initialised) {
            TRY(state->stream.init());
            state->initialised = true;
        }
        z_stream& stream = *state->stream.get();
        std::size_t filled = 0;
        // The loop runs until the buffer is full or the stream has ended, so a short count means
        // the end, and every later call returns 0.
        while (filled < buffer.size() && !state->ended) {
            TRY(state->feeder.refill(stream));
            stream.next_out = buffer.data() + filled;
            // Each inflate call gets at most kZlibChunkSize of room because avail_out is a uInt;
            // room is kept so the output of that call can be counted.
            stream.avail_out =
                static_cast<uInt>(std::min<std::size_t>(buffer.size() - filled, kZlibChunkSize));
            const uInt room = stream.avail_out;
            const int rc = inflate(&stream, Z_NO_FLUSH);
            const std::size_t produced = room - stream.avail_out;
            filled += produced;
            // A stream that is cut short also ends here without an error, just as inflate_stream
            // reports InputEnd.
            if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && produced == 0 && state->feeder.exhausted())) {
                state->ended = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return archive_failure(state->stream.zlib_error("corrupt deflate stream", rc));
            }
        }
        return filled;
    };
}

ArchiveResult<void> inflate_exact(const ByteSource& source, std::uint64_t stored_length, const ByteSink& sink,
                                  std::uint64_t size) {
    auto inflated = TRY(inflate_announced(source, {stored_length, size}, sink, size));
    // With size as the cap, OutputLimit means the stream holds more than size bytes, and a smaller
    // produced count means fewer; both are refused.
    if (inflated.end == InflateEnd::OutputLimit || inflated.produced != size) {
        return archive_failure(ParsingError{"Decompressed content is not as expected"});
    }
    return {};
}

ArchiveResult<DeflateSummary> deflate_stream(const ByteSource& source, const ByteSink& sink, int level) {
    ZStream stream(ZStream::Direction::Deflate);
    TRY(stream.init(level));
    InputFeeder feeder(source);
    Bytes output(kZlibChunkSize);
    DeflateSummary summary;
    for (;;) {
        auto refilled = TRY(feeder.refill(*stream.get()));
        // The count and CRC cover the uncompressed input, chunk by chunk as it is fed.
        summary.consumed += refilled.size();
        summary.input_crc32 = crc32(refilled, summary.input_crc32);
        // Once the source has ended, every remaining round uses Z_FINISH until deflate has flushed
        // everything and returns Z_STREAM_END.
        const int flush = feeder.exhausted() ? Z_FINISH : Z_NO_FLUSH;
        stream->next_out = output.data();
        stream->avail_out = static_cast<uInt>(output.size());
        const int rc = deflate(stream.get(), flush);
        // Only Z_STREAM_ERROR is fatal; Z_BUF_ERROR just means no progress was made in this round.
        if (rc == Z_STREAM_ERROR) return archive_failure(stream.zlib_error("compression failed", rc));
        const std::size_t produced = output.size() - stream->avail_out;
        if (produced > 0) {
            TRY(sink(std::span(output.data(), produced)));
            summary.produced += produced;
        }
        if (rc == Z_STREAM_END) return summary;
    }
}

// Chainable: passing the previous result as crc continues the checksum over more bytes, as
// deflate_stream does chunk by chunk.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

ByteSource span_source(std::span<const std::uint8_t> bytes) {
    // The span is captured by value and shrinks as bytes are handed out, so the bytes it views
    // must outlive the source; once the span is empty, every read returns 0.
    return [bytes](std::span<std::uint8_t> buffer) mutable -> ArchiveResult<std::size_t> {
        const std::size_t count = std::min(buffer.size(), bytes.size());
        std::copy_n(bytes.begin(), count, buffer.begin());
        bytes = bytes.subspan(count);
        return count;
    };
}

ByteSink append_sink(Bytes& buffer) {
    // The buffer is captured by reference and must outlive the sink.
    return [&buffer](std::span<const std::uint8_t> bytes) -> ArchiveResult<void> {
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        return {};
    };
}

ArchiveResult<Bytes> inflate_buffer(std::span<const std::uint8_t> input, std::uint64_t max_output) {
    Bytes output;
    auto summary = TRY(inflate_stream(span_source(input), append_sink(output), max_output));
    // Only exceeding the cap fails here; a truncated stream returns whatever it inflated.
    if (summary.end == InflateEnd::OutputLimit) {
        return archive_failure(ParsingError{"Decompressed data exceeds its size limit"});
    }
    return output;
}

ArchiveResult<Bytes> deflate_buffer(std::span<const std::uint8_t> input, int level) {
    // Small inputs are compressed by libdeflate in one call; if it fails, the zlib stream below
    // compresses the same input.
    if (input.size() <= kWholeDeflateLimit) {
        if (auto whole = encode_whole(input, level)) return std::move(*whole);
    }
    Bytes output;
    TRY(deflate_stream(span_source(input), append_sink(output), level));
    return output;
}

}  // namespace archive
