#include "archive/thor/thor_writer.hpp"

#include <cstdio>
#include <limits>

#include "archive/little_endian.hpp"
#include "archive/utf8.hpp"
#include "archive/windows1252.hpp"

namespace archive::thor {

namespace {

struct WrittenData {
    std::uint64_t stored_length = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

ArchiveError serialization(const char* message) { return SerializationError{message}; }

void append_bytes(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

void append_u16le(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

template <typename Narrow>
ArchiveResult<Narrow> narrow(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Narrow>::max())) {
        return archive_failure(TryFromIntError{});
    }
    return static_cast<Narrow>(value);
}

// The reader trims each integrity line and splits it at "=", so such names could not be matched.
bool listable_in_integrity_file(std::string_view name) {
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    return name.find_first_of("=\n") == std::string_view::npos &&
           (name.empty() || (!is_space(name.front()) && !is_space(name.back())));
}

// A source that passes everything it reads on to a sink as well.
ByteSource tee(const ByteSource& source, const ByteSink& copy, std::uint64_t& copied) {
    return [&source, &copy, &copied](std::span<std::uint8_t> buffer) -> ArchiveResult<std::size_t> {
        auto count = source(buffer);
        if (!count) return count;
        if (auto written = copy(buffer.first(*count)); !written) return archive_failure(written.error());
        copied += *count;
        return count;
    };
}

ArchiveResult<void> check_options(const ThorWriterOptions& options) {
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
    if (auto checked = check_options(options); !checked) return archive_failure(checked.error());
    auto file = OutputFile::create(path);
    if (!file) return archive_failure(file.error());
    return create(std::move(*file), std::move(options));
}

ArchiveResult<ThorWriter> ThorWriter::create(OutputFile file, ThorWriterOptions options) {
    if (auto checked = check_options(options); !checked) return archive_failure(checked.error());
    ThorWriter writer(std::move(file), std::move(options));
    if (writer.options_.with_integrity) writer.names_.emplace(kIntegrityEntryName);
    if (auto header = writer.write_header(); !header) return archive_failure(header.error());
    return writer;
}

std::uint64_t ThorWriter::header_end() const { return kTargetNamePosition + options_.target_grf_name.size(); }

ArchiveResult<void> ThorWriter::write_header() {
    Bytes header;
    append_bytes(header, kSignature);
    header.push_back(options_.use_grf_merging ? 1 : 0);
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
    if (options_.mode == ThorMode::SingleFile && (is_removal || !records_.empty())) {
        return archive_failure(serialization("A single-file THOR archive holds exactly one entry"));
    }
    auto encoded = encode_windows1252(name);
    if (!encoded) return archive_failure(serialization("Encoding failed"));
    if (encoded->size() > kMaxNameLength) return archive_failure(serialization("Entry name is too long"));
    if (!is_removal && options_.with_integrity && !listable_in_integrity_file(*encoded)) {
        return archive_failure(serialization("Entry name cannot be listed in the integrity file"));
    }
    if (!names_.emplace(name).second) return archive_failure(serialization("Duplicate entry name"));
    return std::move(*encoded);
}

template <typename WriteData>
ArchiveResult<void> ThorWriter::add_entry(std::string_view name, WriteData&& write_data) {
    auto name_bytes = accept_name(name, false);
    if (!name_bytes) return archive_failure(name_bytes.error());
    const std::uint64_t block_position = file_.position();
    if (options_.mode == ThorMode::SingleFile) {
        // Sizes are filled in once the data is written.
        Bytes block(kSingleFileBlockSize - 1, 0);
        block.push_back(static_cast<std::uint8_t>(name_bytes->size()));
        append_bytes(block, *name_bytes);
        if (auto written = file_.write(block); !written) return written;
    }
    auto offset = narrow<std::uint32_t>(file_.position());
    if (!offset) return archive_failure(offset.error());
    ArchiveResult<WrittenData> data = write_data(file_.sink());
    if (!data) return archive_failure(data.error());
    auto size_compressed = narrow<std::uint32_t>(data->stored_length);
    auto size = narrow<std::uint32_t>(data->size);
    if (!size_compressed) return archive_failure(size_compressed.error());
    if (!size) return archive_failure(size.error());

    if (options_.mode == ThorMode::SingleFile) {
        Bytes sizes;
        append_u32le(sizes, *size_compressed);
        append_u32le(sizes, *size);
        if (auto written = file_.write_at(block_position + 1, sizes); !written) return written;
    }
    if (options_.with_integrity) {
        char checksum[9];
        std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(data->crc));
        integrity_lines_ += *name_bytes + "=" + checksum + "\r\n";
    }
    records_.push_back(Record{std::move(*name_bytes), false, *offset, *size_compressed, *size});
    return {};
}

ArchiveResult<void> ThorWriter::add_content(std::string_view name, const ByteSource& content) {
    return add_entry(name, [&content](const ByteSink& sink) -> ArchiveResult<WrittenData> {
        auto deflated = deflate_stream(content, sink);
        if (!deflated) return archive_failure(deflated.error());
        return WrittenData{deflated->produced, deflated->consumed, deflated->input_crc32};
    });
}

ArchiveResult<void> ThorWriter::add_content(std::string_view name, std::span<const std::uint8_t> content) {
    return add_content(name, span_source(content));
}

ArchiveResult<void> ThorWriter::add_stored(std::string_view name, const ByteSource& stored,
                                           std::uint32_t size) {
    return add_entry(name, [&stored, size](const ByteSink& sink) -> ArchiveResult<WrittenData> {
        WrittenData data;
        const ByteSource copying = tee(stored, sink, data.stored_length);
        const ByteSink checksum = [&data](std::span<const std::uint8_t> bytes) -> ArchiveResult<void> {
            data.crc = crc32(bytes, data.crc);
            return {};
        };
        if (auto inflated = inflate_exact(copying, kUnknownStoredLength, checksum, size); !inflated)
            return archive_failure(inflated.error());
        data.size = size;
        // Stored bytes after the end of the stream are copied too.
        Bytes rest(kZlibChunkSize);
        for (;;) {
            auto count = copying(rest);
            if (!count) return archive_failure(count.error());
            if (*count == 0) return data;
        }
    });
}

ArchiveResult<void> ThorWriter::add_removal(std::string_view name) {
    auto name_bytes = accept_name(name, true);
    if (!name_bytes) return archive_failure(name_bytes.error());
    records_.push_back(Record{std::move(*name_bytes), true, 0, 0, 0});
    return {};
}

ArchiveResult<void> ThorWriter::write_integrity_entry() {
    names_.erase(std::string(kIntegrityEntryName));
    const std::string lines = std::move(integrity_lines_);
    options_.with_integrity = false;  // the integrity entry does not list itself
    return add_content(kIntegrityEntryName,
                       std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
}

ArchiveResult<void> ThorWriter::write_entry_table() {
    Bytes table;
    for (const auto& record : records_) {
        table.push_back(static_cast<std::uint8_t>(record.name_bytes.size()));
        append_bytes(table, record.name_bytes);
        table.push_back(record.is_removed ? kRemovedFlag : 0);
        if (record.is_removed) continue;
        append_u32le(table, record.offset);
        append_u32le(table, record.size_compressed);
        append_u32le(table, record.size);
    }
    auto compressed = deflate_buffer(table);
    if (!compressed) return archive_failure(compressed.error());
    auto offset = narrow<std::int32_t>(file_.position());
    auto compressed_size = narrow<std::int32_t>(compressed->size());
    if (!offset) return archive_failure(offset.error());
    if (!compressed_size) return archive_failure(compressed_size.error());
    if (auto written = file_.write(*compressed); !written) return written;
    table_location_ = ThorTableLocation{*compressed_size, *offset};
    return {};
}

ArchiveResult<void> ThorWriter::finish() {
    if (options_.mode == ThorMode::SingleFile && records_.empty()) {
        return archive_failure(serialization("A single-file THOR archive holds exactly one entry"));
    }
    if (options_.with_integrity) {
        if (auto written = write_integrity_entry(); !written) return written;
    }
    if (options_.mode == ThorMode::MultipleFiles) {
        if (auto written = write_entry_table(); !written) return written;
    }
    if (auto written = write_header(); !written) return written;
    return file_.close();
}

}  // namespace archive::thor
