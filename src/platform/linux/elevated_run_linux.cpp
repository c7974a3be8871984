#include "src/platform/elevated_run.hpp"

namespace halvern::platform {

// The launcher asks for no administrator rights on Linux: the elevated run counts as declined, and the
// caller goes on without it.
std::optional<std::uint32_t> run_elevated(const std::filesystem::path&, const std::string&) {
    return std::nullopt;
}

}  // namespace halvern::platform
