#pragma once

#include <cstdint>
#include <string>

namespace archive::grf {

// One entry of a GRF file table, as the reader returns it.
struct GrfFileEntry {
    std::string relative_path;  // the decoded name, backslash separators as stored
    std::uint64_t offset = 0;   // absolute position of the stored bytes
    std::uint32_t size_compressed = 0;
    std::uint32_t size_compressed_aligned = 0;  // the length of the stored bytes
    std::uint32_t size = 0;                     // the uncompressed length
    std::uint8_t flags = 0;

    // What the game reads in the flags, which the library otherwise keeps as they are: bit 0 marks a
    // file (a folder entry has it clear), bits 1 and 2 two kinds of encryption of the stored bytes, and
    // bit 7 the publisher's newer encryption, whose entries are files with bit 0 usually clear.
    bool is_folder() const { return (flags & (kFileFlag | kPublisherEncryptionFlag)) == 0; }
    bool is_encrypted() const { return (flags & kEncryptionFlags) != 0; }
    bool is_publisher_encrypted() const { return (flags & kPublisherEncryptionFlag) != 0; }

    friend bool operator==(const GrfFileEntry&, const GrfFileEntry&) = default;

    static constexpr std::uint8_t kFileFlag = 0x01;
    static constexpr std::uint8_t kPublisherEncryptionFlag = 0x80;
    static constexpr std::uint8_t kEncryptionFlags = 0x02 | 0x04 | kPublisherEncryptionFlag;
};

}  // namespace archive::grf
