#pragma once

// GRF archives composed byte by byte, independently of the library's own writer, so that tests can
// describe exactly what lies on disk.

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
    std::uint32_t data_offset = 0;  // relative to the end of the header
};

inline std::string raw_table(const std::vector<RawRecord>& records) {
    std::string table;
    for (const auto& r : records) {
        table += r.name + '\0' + le32(r.size_compressed) + le32(r.aligned) + le32(r.size) +
                 static_cast<char>(r.flags) + le32(r.data_offset);
    }
    return table;
}

// The 8-byte descriptor followed by the compressed table.
inline std::string table_block(const std::string& table) {
    const std::string compressed = zlib_compress(table);
    return le32(static_cast<std::uint32_t>(compressed.size())) +
           le32(static_cast<std::uint32_t>(table.size())) + compressed;
}

inline const std::string kGrfSignature("Master of Magic\0", 16);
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

}  // namespace archive::grf::testing
