#include "src/ui/page_request_log.hpp"

#include "src/common/log_file.hpp"
#include "src/common/overloaded.hpp"
#include "src/patcher/transport/url.hpp"

namespace halvern::ui {

std::string describe_page_request(const PageRequest& request) {
    using namespace page_request;
    return std::visit(
        common::Overloaded{
            [](const Play&) -> std::string { return "play"; },
            [](const Setup&) -> std::string { return "setup"; },
            [](const Exit&) -> std::string { return "exit"; },
            [](const StartUpdate&) -> std::string { return "start_update"; },
            [](const CancelUpdate&) -> std::string { return "cancel_update"; },
            [](const ResetCache&) -> std::string { return "reset_cache"; },
            [](const ManualPatch&) -> std::string { return "manual_patch"; },
            [](const Drag&) { return std::string(); },
            [](const Minimize&) { return std::string(); },
            [](const OpenUrl& link) { return "open_url " + patcher::transport::address_for_log(link.url); },
            [](const Login&) -> std::string { return "login (login and password withheld)"; },
            [](const Ignored&) -> std::string { return "a message that is no request (ignored)"; },
        },
        request);
}

void log_page_request(const PageRequest& request) {
    const std::string described = describe_page_request(request);
    if (!described.empty()) common::log_to_file(common::LogLevel::Info, "The page asks: " + described);
}

}  // namespace halvern::ui
