#pragma once

// Running a program with administrator rights, which the user may have to grant first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace halvern::platform {

// Starts `program` elevated with the command-line text `arguments`, its window hidden, and waits without
// time limit for it to end. Its exit code (1 when it cannot be read), or nothing when the elevation was
// declined or the program could not be started that way.
std::optional<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::string& arguments);

}  // namespace halvern::platform
