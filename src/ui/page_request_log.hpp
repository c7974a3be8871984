#pragma once

// The page's requests as the log file tells them: what was asked, never a login or a password, and of a
// link only its origin.

#include <string>

#include "src/ui/page_request.hpp"

namespace halvern::ui {

// The keyword, "open_url https://example.com:443", "login (login and password withheld)", …
std::string describe_page_request(const PageRequest& request);

// Logs the request to the log file.
void log_page_request(const PageRequest& request);

}  // namespace halvern::ui
