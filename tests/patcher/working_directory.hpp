#pragma once

// A scoped change of the process working directory, for tests of code that works relative to it.

#include <filesystem>

namespace halvern::patcher::testing {

class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& path)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

}  // namespace halvern::patcher::testing
