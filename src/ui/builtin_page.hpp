#pragma once

// The page the window shows when the operator's page cannot be shown: the window's title, why the page is
// missing, and the buttons a player needs (retry, update, cancel, play, setup, exit), talking to the
// launcher through the same bridge and status calls as any page.

#include <string>
#include <string_view>

namespace halvern::ui {

// The built-in page showing `title` and `reason` as text: whatever they hold is never read as markup or
// script.
std::string render_builtin_page(std::string_view title, std::string_view reason);

}  // namespace halvern::ui
