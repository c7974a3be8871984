#include "src/platform/code_signature.hpp"

namespace halvern::platform {

// This system has no code signatures for programs: nothing passes as signed.
common::Status verify_code_signature(const std::filesystem::path&, const std::string&) {
    return common::fail("Code signatures cannot be checked on this system");
}

}  // namespace halvern::platform
