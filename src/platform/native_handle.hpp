#pragma once

#include <cstdint>

namespace halvern::platform {

// What the system names an open file or a process by (a descriptor or id, or a handle), wide enough for
// every system's kind; kNoHandle when there is none.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

}  // namespace halvern::platform
