/*
 * Tells whether standard output goes to a terminal, by asking isatty about its descriptor.
 */
#include <unistd.h>

#include "src/platform/terminal.hpp"

namespace halvern::platform {

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace halvern::platform
