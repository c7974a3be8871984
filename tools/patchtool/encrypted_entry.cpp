/*
 * Finds out whether an entry's stored bytes are encrypted and gives the wording for it.
 * flagged_encryption reads only a GRF record's flags; editor_encryption first looks for the
 * editors' mark entry in the archive and, lacking it, reads the entry's first two stored bytes to
 * see whether they open a zlib stream. encryption_of tries the flags first, then the read; one
 * template serves GRF and THOR archives.
 */
#include "tools/patchtool/encrypted_entry.hpp"

#include <array>

#include <fmt/format.h>

namespace halvern::patchtool {

namespace {

// The entry that archive editors add to the archives whose entries they encrypt.
constexpr std::string_view kEncryptionMarkName = "__encryption.info";

constexpr const char* kEditorEncryption = "encrypted by an archive editor";

// RFC 1950: compression method 8, and the first two bytes, read big-endian, a multiple of 31.
bool begins_as_zlib_stream(const archive::ByteSource& stored) {
    std::array<std::uint8_t, 2> first{};
    auto read = stored(first);
    // A failed read also counts as a zlib start, so the entry is not called encrypted.
    if (!read || *read == 0) return true;  // nothing stored: nothing to decrypt
    if (*read < first.size()) return false;
    // E.g. 0x78 0x9C: low nibble 8, and 120 * 256 + 156 = 30876 = 31 * 996, so a zlib start. A
    // lone stored byte gives false above.
    return (first[0] & 0x0F) == 8 && (first[0] * 256 + first[1]) % 31 == 0;
}

template <typename Archive, typename Entry>
std::optional<std::string> editor_encryption_of(Archive& archive, const Entry& entry) {
    // When the mark entry exists, the || returns before the entry's bytes are read.
    if (archive.get_entry(kEncryptionMarkName) || !begins_as_zlib_stream(archive.stored_bytes(entry)))
        return kEditorEncryption;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> flagged_encryption(const archive::grf::GrfFileEntry& entry) {
    if (!entry.is_encrypted()) return std::nullopt;
    const std::string_view kind = entry.is_publisher_encrypted() ? "encrypted by the publisher" : "encrypted";
    return fmt::format("{} (flags {})", kind, entry.flags);
}

std::optional<std::string> editor_encryption(archive::grf::GrfArchive& grf,
                                             const archive::grf::GrfFileEntry& entry) {
    return editor_encryption_of(grf, entry);
}

std::optional<std::string> editor_encryption(archive::thor::ThorArchive& thor,
                                             const archive::thor::ThorFileEntry& entry) {
    return editor_encryption_of(thor, entry);
}

std::optional<std::string> encryption_of(archive::grf::GrfArchive& grf,
                                         const archive::grf::GrfFileEntry& entry) {
    if (auto flagged = flagged_encryption(entry)) return flagged;
    return editor_encryption(grf, entry);
}

}  // namespace halvern::patchtool
