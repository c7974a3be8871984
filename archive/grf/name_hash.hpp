#pragma once

// Hash of an entry name's stored bytes in which ASCII letters count as lower case: names that differ only
// in ASCII case share it, so one index serves lookups by the exact name and lookups that ignore case.

#include <cstdint>
#include <string_view>

namespace archive::grf {

std::uint64_t folded_name_hash(std::string_view encoded_name);

}  // namespace archive::grf
