/*
 * Reads and writes the fixed-size GRF header, with its signature, key, table offset, seed, count
 * field and version at fixed positions. The version field decides the layout. Narrow headers hold
 * a 32-bit offset and a seed. Headers with wide positions hold a 64-bit offset that covers the
 * seed's bytes, so they carry no seed. decode_header and encode_header mirror each other.
 */
#include "archive/grf/grf_header.hpp"

#include <algorithm>
#include <numeric>

#include "archive/little_endian.hpp"

namespace archive::grf {

namespace {

constexpr std::size_t kKeyAt = 16;
constexpr std::size_t kTableOffsetAt = 30;
constexpr std::size_t kSeedAt = 34;
constexpr std::size_t kCountAt = 38;
constexpr std::size_t kVersionAt = 42;

constexpr auto kMalformedHeader = "Failed to parse archive (header)";

bool has_wide_table_offset(const HeaderBytes& bytes) {
    // These are the top three bytes of the 64-bit offset. If any is set, the offset is 2^40 or
    // more.
    const auto top = std::span(bytes).subspan(kTableOffsetAt + 5, 3);
    return std::any_of(top.begin(), top.end(), [](std::uint8_t byte) { return byte != 0; });
}

}  // namespace

GrfKey written_key() {
    GrfKey key;
    // The key is the bytes 1, 2, 3 and so on, rising by one at each position.
    std::iota(key.begin(), key.end(), std::uint8_t{1});
    return key;
}

bool has_grf_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kMasterOfMagic.size() &&
           std::equal(kMasterOfMagic.begin(), kMasterOfMagic.end(), bytes.begin());
}

bool begins_as_grf(std::span<const std::uint8_t> bytes) {
    return has_grf_signature(bytes) ||
           (bytes.size() >= kHeaderSize && load_u32le(&bytes[kVersionAt]) == kVersion300);
}

ArchiveResult<GrfHeader> decode_header(const HeaderBytes& bytes) {
    GrfHeader header;
    header.version = load_u32le(&bytes[kVersionAt]);
    // The version is read first because headers with wide positions may carry any signature. All
    // other headers must begin with the fixed one.
    if (!header.has_wide_positions() && !has_grf_signature(bytes)) {
        return archive_failure(ParsingError{kMalformedHeader});
    }
    std::copy_n(bytes.begin(), kSignatureSize, header.signature.begin());
    std::copy_n(bytes.begin() + kKeyAt, kKeySize, header.key.begin());
    header.count_field = load_u32le(&bytes[kCountAt]);
    if (!header.has_wide_positions()) {
        header.table_offset = load_u32le(&bytes[kTableOffsetAt]);
        header.seed = load_u32le(&bytes[kSeedAt]);
        return header;
    }
    if (has_wide_table_offset(bytes)) {
        return archive_failure(ParsingError{std::string(kMalformedHeader) +
                                            ": the version 0x300 table offset has its top bytes set"});
    }
    // This offset covers the seed's bytes, so the seed is left unset.
    header.table_offset = load_u64le(&bytes[kTableOffsetAt]);
    return header;
}

HeaderBytes encode_header(const GrfHeader& header) {
    HeaderBytes bytes{};
    std::copy(header.signature.begin(), header.signature.end(), bytes.begin());
    std::copy(header.key.begin(), header.key.end(), bytes.begin() + kKeyAt);
    if (header.has_wide_positions()) {
        store_u64le(&bytes[kTableOffsetAt], header.table_offset);
    } else {
        // Narrow headers keep only the low 32 bits of the offset.
        store_u32le(&bytes[kTableOffsetAt], static_cast<std::uint32_t>(header.table_offset));
        store_u32le(&bytes[kSeedAt], header.seed);
    }
    store_u32le(&bytes[kCountAt], header.count_field);
    store_u32le(&bytes[kVersionAt], header.version);
    return bytes;
}

}  // namespace archive::grf
