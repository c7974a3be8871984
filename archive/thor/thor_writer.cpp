/*
 * Builds a THOR archive in one pass. create checks the options and writes a provisional header.
 * Each add call then checks the name and appends the entry's data straight to the file. finish
 * appends the integrity entry and the entry table, then rewrites the header with the final count
 * and table location. Names, integrity lines and table records stay in the writer until finish, so
 * finish must be the last call. In SingleFile mode the entry's data follows a block whose sizes
 * are patched in after the data is written.
 */
#include "archive/thor/thor_writer.hpp"

#include <cstdio>
#include <limits>

#include "archive/little_endian.hpp"
#include "archive/utf8.hpp"
#include "archive/windows1252.hpp"

namespace archive::thor {

namespace {

// What an entry's data writer reports: stored_length is the number of bytes placed in the file,
// size is the uncompressed length, and crc is the CRC-32 of the uncompressed bytes.
struct WrittenData {
    std::uint64_t stored_length = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

ArchiveError serialization(const char* message) { return SerializationError{message}; }

void append_bytes(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Low byte first; for example 0x0102 is appended as 02 01.
void append_u16le(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

template <typename Narrow>
ArchiveResult<Narrow> narrow(std::string_view quantity, std::uint64_t value) {
    // Fails through require_at_most when the value exceeds Narrow's maximum, so the cast below
    // never truncates; for std::int32_t that maximum is 2147483647.
    TRY(require_at_most(quantity, value, static_cast<std::uint64_t>(std::numeric_limits<Narrow>::max())));
    return static_cast<Narrow>(value);
}

// The reader trims each integrity line and splits it at "=", so such names could not be matched.
bool listable_in_integrity_file(std::string_view name) {
    // Space and the ASCII controls tab through carriage return (9 to 13) are what a trim would
    // strip.
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // For example " a.txt" fails on its leading space and "a=b" on its equals sign, while an empty
    // name passes.
    return name.find_first_of("=\n") == std::string_view::npos &&
           (name.empty() || (!is_space(name.front()) && !is_space(name.back())));
}

// A source that passes everything it reads on to a sink as well.
ByteSource tee(const ByteSource& source, const ByteSink& copy, std::uint64_t& copied) {
    // All three are captured by reference, so the returned source must not outlive source, copy or
    // copied. A failed read or copy returns before copied grows.
    return [&source, &copy, &copied](std::span<std::uint8_t> buffer) -> ArchiveResult<std::size_t> {
        const std::size_t count = TRY(source(buffer));
        TRY(copy(buffer.first(count)));
        copied += count;
        return count;
    };
}

ArchiveResult<void> check_options(const ThorWriterOptions& options) {
    // The limit applies to the UTF-8 bytes as given, because they go into the header unchanged.
    if (options.target_grf_name.size() > kMaxNameLength) {
        return archive_failure(serialization("Target GRF name is too long"));
    }
    if (!is_valid_utf8(options.target_grf_name)) {
        return archive_failure(serialization("Target GRF name is not UTF-8"));
    }
    if (options.mode == ThorMode::SingleFile && options.with_integrity) {
        return archive_failure(serialization("A single-file THOR archive cannot carry an integrity entry"));
    }
    return {};
}

}  // namespace

ArchiveResult<ThorWriter> ThorWriter::create(const std::filesystem::path& path, ThorWriterOptions options) {
    // Checked before the file is created, so that refused options leave no file behind.
    TRY(check_options(options));
    return create(TRY(OutputFile::create(path)), std::move(options));
}

ArchiveResult<ThorWriter> ThorWriter::create(OutputFile file, ThorWriterOptions options) {
    TRY(check_options(options));
    ThorWriter writer(std::move(file), std::move(options));
    // Reserving the integrity entry's name makes a user entry with that name fail as a duplicate;
    // write_integrity_entry releases it just before adding the entry itself.
    if (writer.options_.with_integrity) writer.names_.emplace(kIntegrityEntryName);
    // This header carries a zero entry count and, in MultipleFiles mode, a zero table location;
    // finish writes it again at position 0 with the real values.
    TRY(writer.write_header());
    return writer;
}

std::uint64_t ThorWriter::header_end() const { return kTargetNamePosition + options_.target_grf_name.size(); }

ArchiveResult<void> ThorWriter::write_header() {
    Bytes header;
    append_bytes(header, kSignature);
    header.push_back(options_.use_grf_merging ? 1 : 0);
    // records_ holds removals as well as entries, so both are counted.
    append_u32le(header, static_cast<std::uint32_t>(records_.size()));
    append_u16le(header, static_cast<std::uint16_t>(options_.mode));
    header.push_back(static_cast<std::uint8_t>(options_.target_grf_name.size()));
    append_bytes(header, options_.target_grf_name);
    if (options_.mode == ThorMode::MultipleFiles) {
        const ThorTableLocation location = table_location_.value_or(ThorTableLocation{});
        append_u32le(header, static_cast<std::uint32_t>(location.compressed_size));
        append_u32le(header, static_cast<std::uint32_t>(location.offset));
    }
    return file_.write_at(0, header);
}

ArchiveResult<std::string> ThorWriter::accept_name(std::string_view name, bool is_removal) {
    // SingleFile allows one added entry and no removals, so a second add fails here before any
    // data is written.
    if (options_.mode == ThorMode::SingleFile && (is_removal || !records_.empty())) {
        return archive_failure(serialization("A single-file THOR archive holds exactly one entry"));
    }
    // The length limit and the integrity check apply to the Windows-1252 bytes, which the table
    // and integrity file hold, while names_ compares the UTF-8 text as given.
    auto encoded = encode_windows1252(name);
    if (!encoded) return archive_failure(serialization("Encoding failed"));
    if (encoded->size() > kMaxNameLength) return archive_failure(serialization("Entry name is too long"));
    // Removals are never listed in the integrity file, so only added entries need a listable name.
    if (!is_removal && options_.with_integrity && !listable_in_integrity_file(*encoded)) {
        return archive_failure(serialization("Entry name cannot be listed in the integrity file"));
    }
    // Recorded only after every other check, so a name refused above is not reserved.
    if (!names_.emplace(name).second) return archive_failure(serialization("Duplicate entry name"));
    return std::move(*encoded);
}

template <typename WriteData>
ArchiveResult<void> ThorWriter::add_entry(std::string_view name, WriteData&& write_data) {
    auto name_bytes = TRY(accept_name(name, false));
    // The zero bytes ahead of the name length reserve room for the two sizes, written later at
    // block_position + 1.
    const std::uint64_t block_position = file_.position();
    if (options_.mode == ThorMode::SingleFile) {
        // Sizes are filled in once the data is written.
        Bytes block(kSingleFileBlockSize - 1, 0);
        block.push_back(static_cast<std::uint8_t>(name_bytes.size()));
        append_bytes(block, name_bytes);
        TRY(file_.write(block));
    }
    // The entry's offset is where its data begins, after the SingleFile block if there is one.
    auto offset = TRY(narrow<std::uint32_t>("the entry's offset", file_.position()));
    // write_data writes through the file's sink, so afterwards the file position is past the
    // entry's data.
    const WrittenData data = TRY(write_data(file_.sink()));
    const auto size_compressed = TRY(narrow<std::uint32_t>("the entry's stored length", data.stored_length));
    const auto size = TRY(narrow<std::uint32_t>("the entry's length", data.size));

    if (options_.mode == ThorMode::SingleFile) {
        Bytes sizes;
        append_u32le(sizes, size_compressed);
        append_u32le(sizes, size);
        TRY(file_.write_at(block_position + 1, sizes));
    }
    if (options_.with_integrity) {
        char checksum[9];
        // Eight lowercase hex digits and the terminator fill the nine chars; a CRC of 0x1A2B
        // becomes "00001a2b".
        std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(data.crc));
        integrity_lines_ += name_bytes + "=" + checksum + "\r\n";
    }
    // false marks the record as kept rather than removed.
    records_.push_back(Record{std::move(name_bytes), false, offset, size_compressed, size});
    return {};
}

ArchiveResult<void> ThorWriter::add_content(std::string_view name, const ByteSource& content) {
    return add_entry(name, [&content](const ByteSink& sink) -> ArchiveResult<WrittenData> {
        // produced is the compressed length and consumed the content length.
        auto deflated = TRY(deflate_stream(content, sink));
        return WrittenData{deflated.produced, deflated.consumed, deflated.input_crc32};
    });
}

ArchiveResult<void> ThorWriter::add_content(std::string_view name, std::span<const std::uint8_t> content) {
    return add_content(name, span_source(content));
}

ArchiveResult<void> ThorWriter::add_stored(std::string_view name, const ByteSource& stored,
                                           std::uint32_t size) {
    return add_entry(name, [&stored, size](const ByteSink& sink) -> ArchiveResult<WrittenData> {
        WrittenData data;
        // Every stored byte that the inflater reads is also written to the file and counted into
        // stored_length, so the file receives an exact copy.
        const ByteSource copying = tee(stored, sink, data.stored_length);
        const ByteSink checksum = [&data](std::span<const std::uint8_t> bytes) -> ArchiveResult<void> {
            data.crc = crc32(bytes, data.crc);
            return {};
        };
        // Fails unless the stream yields exactly size bytes; the inflated bytes feed only the
        // checksum and are never written.
        TRY(inflate_exact(copying, kUnknownStoredLength, checksum, size));
        data.size = size;
        // Stored bytes after the end of the stream are copied too.
        Bytes rest(kZlibChunkSize);
        // Ends only when the source returns zero bytes, so stored_length covers the whole source.
        for (;;) {
            auto count = TRY(copying(rest));
            if (count == 0) return data;
        }
    });
}

ArchiveResult<void> ThorWriter::add_removal(std::string_view name) {
    auto name_bytes = TRY(accept_name(name, true));
    // A removal has no data, so its offset and sizes are zero and the table keeps only its name
    // and flag.
    records_.push_back(Record{std::move(name_bytes), true, 0, 0, 0});
    return {};
}

ArchiveResult<void> ThorWriter::write_integrity_entry() {
    // Without this the reservation made in create would make accept_name reject the integrity
    // entry as a duplicate.
    names_.erase(std::string(kIntegrityEntryName));
    const std::string lines = std::move(integrity_lines_);
    options_.with_integrity = false;  // the integrity entry does not list itself
    return add_content(kIntegrityEntryName,
                       std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
}

ArchiveResult<void> ThorWriter::write_entry_table() {
    Bytes table;
    // Each record is a name length byte, the name and a flag byte; a kept entry adds three
    // little-endian 32-bit values: offset, stored length and length.
    for (const auto& record : records_) {
        table.push_back(static_cast<std::uint8_t>(record.name_bytes.size()));
        append_bytes(table, record.name_bytes);
        table.push_back(record.is_removed ? kRemovedFlag : 0);
        if (record.is_removed) continue;
        append_u32le(table, record.offset);
        append_u32le(table, record.size_compressed);
        append_u32le(table, record.size);
    }
    // The table is compressed whole and placed after the last entry's data.
    auto compressed = TRY(deflate_buffer(table));
    const auto offset = TRY(narrow<std::int32_t>("the entry table's offset", file_.position()));
    const auto compressed_size =
        TRY(narrow<std::int32_t>("the entry table's compressed length", compressed.size()));
    TRY(file_.write(compressed));
    // Kept for the header rewrite in finish.
    table_location_ = ThorTableLocation{compressed_size, offset};
    return {};
}

ArchiveResult<void> ThorWriter::finish() {
    if (options_.mode == ThorMode::SingleFile && records_.empty()) {
        return archive_failure(serialization("A single-file THOR archive holds exactly one entry"));
    }
    // The integrity entry comes before the table so that it gets a record, and the table comes
    // before the header so that its location is known.
    if (options_.with_integrity) {
        TRY(write_integrity_entry());
    }
    if (options_.mode == ThorMode::MultipleFiles) {
        TRY(write_entry_table());
    }
    TRY(write_header());
    return file_.close();
}

}  // namespace archive::thor
