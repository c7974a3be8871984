/*
 * Converts the process arguments to UTF-8, drops the program name and returns run's exit code,
 * writing to standard output and error.
 */
#include <iostream>
#include <string>
#include <vector>

#include "src/platform/process_arguments.hpp"
#include "tools/patchtool/patchtool.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = halvern::platform::utf8_arguments(argc, argv);
    return halvern::patchtool::run(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                                   std::cout, std::cerr);
}
