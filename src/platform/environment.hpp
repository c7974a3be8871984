#pragma once

// The launcher's own process environment: read, and written so that the libraries of this process and
// the programs it starts later see the new value.

#include <optional>
#include <string>

#include "src/common/error.hpp"

namespace halvern::platform {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// Sets the variable, replacing any earlier value.
common::Status set_environment_variable(const std::string& name, const std::string& value);

// Removes the variable; one that is not set is fine.
common::Status unset_environment_variable(const std::string& name);

}  // namespace halvern::platform
