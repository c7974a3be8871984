#pragma once

// Waiting in a test for a child process to end by itself.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "src/platform/child_process.hpp"

namespace halvern::testing {

// The exit status of the child once it has ended by itself within `patience`, the child then let go;
// otherwise a test failure with what `describe_stall` adds (read only then) and -2.
template <typename DescribeStall>
int wait_for_exit(std::optional<platform::ChildProcess>& child, std::chrono::milliseconds patience,
                  DescribeStall describe_stall) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto status = child->try_wait()) {
            child.reset();
            return *status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the child process did not end" << std::string(describe_stall());
    return -2;
}

}  // namespace halvern::testing
