#pragma once

#include <string_view>
#include <system_error>

#include "src/common/error.hpp"

namespace halvern::common {

// Drops a failure on purpose. The failure is logged as a warning together with `why` it may be dropped,
// so that no failure passes unseen; a success is dropped silently.
void ignore(const Error& error, std::string_view why);
void ignore(const std::error_code& code, std::string_view why);

template <typename T>
void ignore(const Result<T>& result, std::string_view why) {
    if (!result) ignore(result.error(), why);
}

}  // namespace halvern::common
