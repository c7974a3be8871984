#pragma once

// What sets one GRF archive's layout apart from another's of the same contents: the version (0x200 stores
// positions in 32 bits, 0x300 in 64), the 16 bytes at the start of the file, and the 4-byte field that
// version 0x300 puts in front of the table's lengths. An update keeps all three; a conversion changes the
// version.

#include <array>
#include <cstddef>
#include <cstdint>

#include "archive/grf/version_limit.hpp"

namespace archive::grf {

inline constexpr std::size_t kSignatureSize = 16;
using GrfSignature = std::array<std::uint8_t, kSignatureSize>;

// The only signature version 0x200 readers take, and that of every archive before 0x300.
inline constexpr GrfSignature kMasterOfMagic = {'M', 'a', 's', 't', 'e', 'r', ' ', 'o',
                                                'f', ' ', 'M', 'a', 'g', 'i', 'c', 0};

struct GrfFormat {
    std::uint32_t version = kVersion200;  // kVersion200 or kVersion300; an opened archive may hold 0x1xx too
    GrfSignature signature = kMasterOfMagic;
    std::uint32_t table_field = 0;  // the 0x300 field in front of the table's lengths, kept as read

    // The same archive's format under another version: to 0x200 the signature becomes "Master of Magic"
    // and the field 0, since 0x200 has no field and its readers take no other signature; to 0x300 both are
    // kept.
    GrfFormat converted_to(std::uint32_t new_version) const {
        if (new_version == kVersion300)
            return {.version = new_version, .signature = signature, .table_field = table_field};
        return {.version = new_version};
    }

    friend bool operator==(const GrfFormat&, const GrfFormat&) = default;
};

}  // namespace archive::grf
