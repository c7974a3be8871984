#pragma once

// The page script call that shows a PatchingStatus, and the string literal form of texts passed into scripts.

#include <string>
#include <string_view>

#include "src/events/ui_event.hpp"

namespace halvern::ui {

// The text of the one script call that reports `status` to the page, e.g. "patchingStatusInstalling(1, 4)";
// an error goes as its full rendering.
std::string render_status_script(const events::PatchingStatus& status);

// A double-quoted JSON string literal: quote and backslash escaped, the usual short escapes for
// \b \t \n \f \r, \u00XX for the other control characters, every other character unchanged.
std::string json_string_literal(std::string_view text);

}  // namespace halvern::ui
