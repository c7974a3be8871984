#include <windows.h>

#include "src/platform/system_architecture.hpp"

namespace halvern::platform {

std::optional<bool> is_64bit_system() {
#ifdef _WIN64
    return true;
#else
    // A 32-bit process on 64-bit Windows runs under WOW64.
    BOOL wow64 = FALSE;
    if (!::IsWow64Process(::GetCurrentProcess(), &wow64)) return std::nullopt;
    return wow64 != FALSE;
#endif
}

}  // namespace halvern::platform
