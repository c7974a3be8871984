#include "archive/grf/grf_header.hpp"

#include <algorithm>
#include <numeric>

#include "archive/little_endian.hpp"

namespace archive::grf {

namespace {

constexpr std::size_t kSignatureSize = 16;
constexpr std::array<std::uint8_t, kSignatureSize> kSignature = {'M', 'a', 's', 't', 'e', 'r', ' ', 'o',
                                                                 'f', ' ', 'M', 'a', 'g', 'i', 'c', 0};
constexpr std::size_t kKeyAt = 16;
constexpr std::size_t kTableOffsetAt = 30;
constexpr std::size_t kSeedAt = 34;
constexpr std::size_t kCountAt = 38;
constexpr std::size_t kVersionMinorAt = 42;
constexpr std::size_t kVersionMajorAt = 43;

}  // namespace

GrfKey written_key() {
    GrfKey key;
    std::iota(key.begin(), key.end(), std::uint8_t{1});
    return key;
}

bool has_grf_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

ArchiveResult<GrfHeader> decode_header(const HeaderBytes& bytes) {
    if (!has_grf_signature(bytes)) {
        return archive_failure(ParsingError{"Failed to parse archive (header)"});
    }
    GrfHeader header;
    std::copy_n(bytes.begin() + kKeyAt, kKeySize, header.key.begin());
    header.table_offset = load_u32le(&bytes[kTableOffsetAt]);
    header.seed = load_u32le(&bytes[kSeedAt]);
    header.count_field = load_u32le(&bytes[kCountAt]);
    header.version_minor = bytes[kVersionMinorAt];
    header.version_major = bytes[kVersionMajorAt];
    return header;
}

HeaderBytes encode_header(const GrfHeader& header) {
    HeaderBytes bytes{};
    std::copy(kSignature.begin(), kSignature.end(), bytes.begin());
    std::copy(header.key.begin(), header.key.end(), bytes.begin() + kKeyAt);
    store_u32le(&bytes[kTableOffsetAt], header.table_offset);
    store_u32le(&bytes[kSeedAt], header.seed);
    store_u32le(&bytes[kCountAt], header.count_field);
    store_u32le(&bytes[kVersionMinorAt], header.version_major * 256 + header.version_minor);
    return bytes;
}

}  // namespace archive::grf
