#pragma once

// Runs patchtool in the test's process and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "tools/patchtool/patchtool.hpp"

namespace halvern::patchtool::testing {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome run_tool(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(arguments, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace halvern::patchtool::testing
