#pragma once

// The operator's patch list: lines of "<index> <file name>", anything else skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvern::patcher {

struct PatchListEntry {
    std::uint32_t index = 0;
    // The patch archive's name, resolved against the server's patch URL.
    std::string file_name;
    friend bool operator==(const PatchListEntry&, const PatchListEntry&) = default;
};

// Splits UTF-8 text into lines at LF and each line into tokens at runs of Unicode whitespace. A line with
// at least two tokens whose first is an optional "+" and ASCII digits up to 4294967295 gives an entry; all
// other lines are skipped. Entries are sorted by index, equal indexes keeping their order in the text.
std::vector<PatchListEntry> parse_patch_list(std::string_view text);

}  // namespace halvern::patcher
