#include "src/platform/process_arguments.hpp"

namespace halvern::platform {

std::vector<std::string> utf8_arguments(int argc, const char* const* argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// Every Linux program keeps the streams it was started with.
void attach_to_parent_console() {}

}  // namespace halvern::platform
