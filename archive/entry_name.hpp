#pragma once

// Entry names as the game matches them: character for character, except that ASCII letters match
// without regard to case. A patch that stores or removes "data\ZEROM.SPR" thus means the entry
// "data\zerom.spr" of the archive. The readers' own lookups stay exact.

#include <string_view>

namespace archive {

// Orders names so that names of the same entry are equivalent.
struct EntryNameLess {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const;
};

}  // namespace archive
