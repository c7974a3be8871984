#pragma once

// The program's command line as UTF-8 text, and a console for the programs that have none.

#include <string>
#include <vector>

namespace halvern::platform {

// The arguments the program was started with, its own name first, as UTF-8 (`argc` and `argv` are what
// `main` received; Windows hands `main` the ANSI code page's text, so its wide command line is read).
std::vector<std::string> utf8_arguments(int argc, const char* const* argv);

// Lets a program of the GUI subsystem print to the console of the program that started it, when its
// standard streams lead nowhere; nothing elsewhere.
void attach_to_parent_console();

}  // namespace halvern::platform
