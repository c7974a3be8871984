#include <sys/utsname.h>

#include <string_view>

#include "src/platform/system_architecture.hpp"

namespace halvern::platform {

std::optional<bool> is_64bit_system() {
    utsname names{};
    if (::uname(&names) != 0) return std::nullopt;
    // The kernel's machine names of 64-bit systems: x86_64, aarch64, ppc64le, riscv64, s390x and the like.
    const std::string_view machine = names.machine;
    return machine.find("64") != std::string_view::npos || machine == "s390x";
}

}  // namespace halvern::platform
