/*
 * Writes the page's requests to the log file without their sensitive parts. Keyword requests are
 * logged as their keyword. An OpenUrl is logged only in the shortened form that address_for_log
 * gives. A Login is logged with fixed text instead of its values, and Ignored also has fixed text.
 */
#include "src/ui/page_request_log.hpp"

#include "src/common/log_file.hpp"
#include "src/patcher/transport/url.hpp"

namespace halvern::ui {

std::string describe_page_request(const PageRequest& request) {
    using namespace page_request;
    // Keyword requests are tried first, since keyword_of gives nothing for OpenUrl, Login and
    // Ignored.
    if (const auto keyword = keyword_of(request)) return std::string(*keyword);
    if (const auto* link = std::get_if<OpenUrl>(&request))
        return "open_url " + patcher::transport::address_for_log(link->url);
    if (std::holds_alternative<Login>(request)) return "login (login and password withheld)";
    if (std::holds_alternative<Ignored>(request)) return "a message that is no request (ignored)";
    return "a request";
}

void log_page_request(const PageRequest& request) {
    common::log_to_file(common::LogLevel::Info, "The page asks: " + describe_page_request(request));
}

}  // namespace halvern::ui
