#pragma once

// The user's temporary directory and fresh private folders inside it.

#include <filesystem>

#include "src/common/error.hpp"

namespace halvern::platform {

// The user's temporary directory as the system reports it.
common::Result<std::filesystem::path> temp_directory();

// Creates a new directory inside `parent`, named ".tmp" and six random letters or digits.
common::Result<std::filesystem::path> create_temporary_directory(const std::filesystem::path& parent);

}  // namespace halvern::platform
