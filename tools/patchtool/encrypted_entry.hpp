#pragma once

// Entries whose stored bytes are no zlib stream until they are decrypted, which this tool cannot do: GRF
// records flagged as encrypted, and entries scrambled by an archive editor, whose archives carry an
// "__encryption.info" entry or whose data does not begin as a zlib stream does.

#include <optional>
#include <string>

#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_archive.hpp"

namespace halvern::patchtool {

// "encrypted (flags 3)" for a GRF record flagged as encrypted, which is known without reading it.
std::optional<std::string> flagged_encryption(const archive::grf::GrfFileEntry& entry);
// THOR records carry no encryption flags.
inline std::optional<std::string> flagged_encryption(const archive::thor::ThorFileEntry&) {
    return std::nullopt;
}

// "encrypted by an archive editor" when the archive is marked so or the entry's data is no zlib stream.
// Asked after the entry failed to inflate, so that entries that inflate cost no extra read.
std::optional<std::string> editor_encryption(archive::grf::GrfArchive& grf,
                                             const archive::grf::GrfFileEntry& entry);
std::optional<std::string> editor_encryption(archive::thor::ThorArchive& thor,
                                             const archive::thor::ThorFileEntry& entry);

// Either of the above, for an entry that failed to inflate.
std::optional<std::string> encryption_of(archive::grf::GrfArchive& grf,
                                         const archive::grf::GrfFileEntry& entry);

}  // namespace halvern::patchtool
