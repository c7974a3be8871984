#include "archive/entry_name.hpp"

#include <algorithm>

namespace archive {

namespace {

// Bytes of characters beyond ASCII are 0x80 or above in UTF-8 and are never folded.
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EntryNameLess::operator()(std::string_view left, std::string_view right) const {
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [](char l, char r) {
            return static_cast<unsigned char>(folded(l)) < static_cast<unsigned char>(folded(r));
        });
}

}  // namespace archive
