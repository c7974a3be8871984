#pragma once

// Whether output goes to a person or to a file or pipe.

namespace halvern::platform {

// True when the process's standard output is a terminal.
bool standard_output_is_terminal();

}  // namespace halvern::platform
