#pragma once

// An informational message box, for telling the user what is about to happen.

#include <string>

namespace halvern::platform {

// A modal box without owner, with an information icon and one OK button, in front of every other window.
// Returns when the user closes it; shows nothing where no display is available.
void show_notice(const std::string& caption, const std::string& text);

}  // namespace halvern::platform
