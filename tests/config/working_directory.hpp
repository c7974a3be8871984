#pragma once

// A scoped change of the process working directory, for a test that needs a short relative path.

#include <filesystem>

namespace halvern::config::testing {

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

}  // namespace halvern::config::testing
