#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace halvern::patchtool {

// Runs the tool with the arguments after the program name: exit status 0 on success, 1 after an error
// (reported on `err` as "Error: " and the full error chain), 2 for a command line it cannot use.
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace halvern::patchtool
