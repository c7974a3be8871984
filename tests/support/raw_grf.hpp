#pragma once

// GRF archives composed byte by byte, independently of the library's own writer, so that tests can
// describe exactly what lies on disk: version 2.x, and version 0x300 with its 64-bit positions.

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace archive::grf::testing {

inline std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

inline std::string le64(std::uint64_t value) {
    return le32(static_cast<std::uint32_t>(value)) + le32(static_cast<std::uint32_t>(value >> 32));
}

// One zlib stream at level 6.
inline std::string zlib_compress(const std::string& bytes) {
    uLongf length = compressBound(bytes.size());
    std::string compressed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
              reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 6);
    compressed.resize(length);
    return compressed;
}

inline std::string zlib_decompress(const std::string& compressed, std::size_t size) {
    uLongf length = size;
    std::string bytes(size, '\0');
    uncompress(reinterpret_cast<Bytef*>(bytes.data()), &length,
               reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
    bytes.resize(length);
    return bytes;
}

struct RawRecord {
    std::string name;  // bytes as stored
    std::uint32_t size_compressed = 0;
    std::uint32_t aligned = 0;
    std::uint32_t size = 0;
    std::uint8_t flags = 1;
    std::uint64_t data_offset = 0;  // relative to the end of the header
};

// One record as stored: in 17 bytes after the name, or 21 with the 64-bit offsets of version 0x300.
inline std::string raw_record(const RawRecord& r, bool wide_offsets = false) {
    return r.name + '\0' + le32(r.size_compressed) + le32(r.aligned) + le32(r.size) +
           static_cast<char>(r.flags) +
           (wide_offsets ? le64(r.data_offset) : le32(static_cast<std::uint32_t>(r.data_offset)));
}

inline std::string raw_table(const std::vector<RawRecord>& records, bool wide_offsets = false) {
    std::string table;
    for (const auto& r : records) table += raw_record(r, wide_offsets);
    return table;
}

// The 8-byte descriptor followed by the compressed table.
inline std::string table_block(const std::string& table) {
    const std::string compressed = zlib_compress(table);
    return le32(static_cast<std::uint32_t>(compressed.size())) +
           le32(static_cast<std::uint32_t>(table.size())) + compressed;
}

inline const std::string kGrfSignature("Master of Magic\0", 16);
// What version 0x300 archives carry as often as the one above.
inline const std::string kEventHorizon("Event Horizon\0RL", 16);
inline const std::string kKey = "0123456789abcd";

struct RawHeader {
    std::uint8_t minor = 0;
    std::uint8_t major = 2;
    std::uint32_t table_offset = 0;
    std::uint32_t seed = 0;
    std::uint32_t file_count = 0;  // written as file_count + seed + 7
};

inline std::string raw_header(const RawHeader& h) {
    return kGrfSignature + kKey + le32(h.table_offset) + le32(h.seed) + le32(h.file_count + h.seed + 7) +
           static_cast<char>(h.minor) + static_cast<char>(h.major) + std::string(2, '\0');
}

// A 2.x archive: header, then `data` from position 46, then the table block right after it.
inline std::string raw_grf(RawHeader header, const std::string& data, const std::string& block) {
    header.table_offset = static_cast<std::uint32_t>(data.size());
    return raw_header(header) + data + block;
}

inline std::string raw_grf(const std::vector<RawRecord>& records, const std::string& data) {
    return raw_grf({.file_count = static_cast<std::uint32_t>(records.size())}, data,
                   table_block(raw_table(records)));
}

// Version 0x300: any signature, a 64-bit table offset, the plain entry count.
struct RawHeader300 {
    std::string signature = kEventHorizon;
    std::uint64_t table_offset = 0;
    std::uint32_t file_count = 0;
};

inline std::string raw_header_300(const RawHeader300& h) {
    return h.signature + kKey + le64(h.table_offset) + le32(h.file_count) + le32(0x300);
}

// The 12-byte descriptor of version 0x300, whose first field is `field`, followed by the compressed table.
inline std::string table_block_300(const std::string& table, std::uint32_t field = 0) {
    return le32(field) + table_block(table);
}

// A version 0x300 archive: header, then `data` from position 46, then the table block right after it.
inline std::string raw_grf_300(RawHeader300 header, const std::string& data, const std::string& block) {
    header.table_offset = data.size();
    return raw_header_300(header) + data + block;
}

}  // namespace archive::grf::testing
