#include <iostream>
#include <string>
#include <vector>

#include "tools/patchtool/patchtool.hpp"

int main(int argc, char** argv) {
    return patchtool::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
