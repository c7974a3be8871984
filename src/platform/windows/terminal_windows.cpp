/*
 * Reports whether the process's standard output is attached to a Windows console.
 */
#include <windows.h>

#include "src/platform/terminal.hpp"

namespace halvern::platform {

bool standard_output_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace halvern::platform
