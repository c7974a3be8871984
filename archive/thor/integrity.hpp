#pragma once

// The integrity check of THOR archives against the CRC-32 list of their entry "data.integrity".

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_error.hpp"
#include "archive/thor/thor_archive.hpp"

namespace archive::thor {

struct IntegrityCheck {
    enum class Outcome {
        Valid,                 // every listed entry matched, or the archive lists nothing to check
        Corrupt,               // a listed entry is missing, unreadable or has another checksum
        OpenFailed,            // the archive did not open; error says why
        InvalidIntegrityFile,  // "data.integrity" could not be read; error says why
    };

    IntegrityCheck(Outcome outcome = Outcome::Valid, std::optional<ArchiveError> error = std::nullopt,
                   std::optional<std::string> corrupt_entry = std::nullopt)
        : outcome(outcome), error(std::move(error)), corrupt_entry(std::move(corrupt_entry)) {}

    Outcome outcome;
    std::optional<ArchiveError> error;
    // Corrupt: the first listed entry found missing, unreadable or with another checksum.
    std::optional<std::string> corrupt_entry;
};

// Expected CRC-32 by entry name, from the bytes of an integrity file. Lines that do not parse are skipped;
// the last line of a name counts.
std::map<std::string, std::uint32_t, std::less<>> parse_integrity_file(std::string_view bytes);

// Parses an integrity file's checksum field: hexadecimal after any number of leading "0x" and an
// optional "+", within 32 bits.
std::optional<std::uint32_t> parse_integrity_checksum(std::string_view text);

// Opens the archive at path and checks it, streaming each listed entry through its CRC-32.
IntegrityCheck check_integrity(const std::filesystem::path& path);
IntegrityCheck check_integrity(ThorArchive& archive);

}  // namespace archive::thor
