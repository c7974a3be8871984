/*
 * Logs deliberately dropped failures as warnings, together with the stated reason.
 */
#include "src/common/ignore.hpp"

#include <spdlog/spdlog.h>

namespace halvern::common {

void ignore(const Error& error, std::string_view why) {
    spdlog::warn("Ignored a failure ({}): {}", why, error.full());
}

void ignore(const std::error_code& code, std::string_view why) {
    // A zero code means success and is dropped without logging.
    if (code) ignore(system_error(code), why);
}

}  // namespace halvern::common
