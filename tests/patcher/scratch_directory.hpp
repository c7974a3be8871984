#pragma once

// A fresh folder for one test, removed with its contents afterwards; and a scoped working directory.

#include <filesystem>

#include "src/platform/temporary_directory.hpp"

namespace halvern::patcher::testing {

class ScratchDirectory {
public:
    ScratchDirectory()
        : path_(*platform::create_temporary_directory(std::filesystem::temp_directory_path())) {}
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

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
