#pragma once

// The fixed values of the THOR patch archive format, shared by its reader and writer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace archive::thor {

// The signature that this library writes. Other tools of the format put their maker's name, any six
// ASCII letters, in place of "Qorvid"; readers accept every such signature.
inline constexpr std::string_view kSignature = "ASSF (C) 2007 Qorvid DEV";
inline constexpr std::string_view kSignaturePrefix = "ASSF (C) 2007 ";
inline constexpr std::size_t kMakerNameLength = 6;
inline constexpr std::string_view kSignatureSuffix = " DEV";

// Whether `bytes` begins with a signature of the format.
inline bool has_thor_signature(std::string_view bytes) {
    if (bytes.size() < kSignature.size() || !bytes.starts_with(kSignaturePrefix)) return false;
    const auto maker = bytes.substr(kSignaturePrefix.size(), kMakerNameLength);
    return std::all_of(maker.begin(), maker.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }) &&
           bytes.substr(kSignaturePrefix.size() + kMakerNameLength).starts_with(kSignatureSuffix);
}

enum class ThorMode : std::uint16_t {
    SingleFile = 0x21,     // "!": one entry, whose data follows the header
    MultipleFiles = 0x30,  // "0": a compressed entry table elsewhere in the file
};

// Positions inside the header.
inline constexpr std::size_t kMergingFlagPosition = 24;
inline constexpr std::size_t kFileCountPosition = 25;
inline constexpr std::size_t kModePosition = 29;
inline constexpr std::size_t kTargetNameLengthPosition = 31;
inline constexpr std::size_t kTargetNamePosition = 32;

// The header, with either mode's block after it, always fits in this many bytes.
inline constexpr std::size_t kHeaderReadSize = 561;
// Names are prefixed with a one-byte length.
inline constexpr std::size_t kMaxNameLength = 255;

// The single-file block after the header: an ignored byte, size_compressed, size, name length.
inline constexpr std::size_t kSingleFileBlockSize = 10;
// The multiple-files block after the header: table_compressed_size and table_offset.
inline constexpr std::size_t kTableLocationSize = 8;

// Where the compressed entry table of a MultipleFiles archive lies.
struct ThorTableLocation {
    std::int32_t compressed_size = 0;
    std::int32_t offset = 0;
};

// Entry table records: flag bit 0 marks a file to remove.
inline constexpr std::uint8_t kRemovedFlag = 0x01;
// Bytes after the flags of a kept entry: offset, size_compressed, size.
inline constexpr std::size_t kKeptRecordTailSize = 12;

// The entry that lists the CRC-32 of other entries.
inline constexpr std::string_view kIntegrityEntryName = "data.integrity";

// Limits on what outside input may make the reader hold in memory.
inline constexpr std::uint64_t kMaxTableSize = 256ull << 20;         // about a million longest records
inline constexpr std::uint64_t kMaxIntegrityFileSize = 64ull << 20;  // about 250,000 longest lines

}  // namespace archive::thor
