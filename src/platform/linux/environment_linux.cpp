/*
 * Wraps the C library's getenv, setenv with overwrite on, and unsetenv, turning a failure into the
 * system's text for errno.
 */
#include <stdlib.h>

#include <cerrno>

#include "src/platform/environment.hpp"

namespace halvern::platform {

std::optional<std::string> environment_variable(const std::string& name) {
    // The value is copied at once, since a later setenv or unsetenv may change the string that
    // getenv points to.
    const char* value = ::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

namespace {

common::Status status_of(int result) {
    if (result != 0)
        return common::fail(common::system_error(std::error_code(errno, std::system_category())));
    return {};
}

}  // namespace

common::Status set_environment_variable(const std::string& name, const std::string& value) {
    return status_of(::setenv(name.c_str(), value.c_str(), 1));
}

common::Status unset_environment_variable(const std::string& name) {
    return status_of(::unsetenv(name.c_str()));
}

}  // namespace halvern::platform
