#pragma once

// Whether the operating system is a 64-bit one (for the 32-bit launcher on Windows: whether it runs under
// the 32-bit emulation layer).

#include <optional>

namespace halvern::platform {

// True on a 64-bit system, false on a 32-bit one, nothing when the system cannot tell.
std::optional<bool> is_64bit_system();

}  // namespace halvern::platform
