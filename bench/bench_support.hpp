#pragma once

// What the archive benchmarks share: a folder for their fixtures and a stop on setup failures.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "archive/archive_error.hpp"

namespace bench {

// Setup failures end the run: the figures would mean nothing.
template <typename T>
T checked(archive::ArchiveResult<T> result, const char* what) {
    if (!result) {
        std::cerr << what << ": " << result.error().display() << "\n";
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

class BenchFolder {
public:
    BenchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("halvern-bench-" + std::to_string(std::random_device()()))) {
        std::filesystem::create_directories(path_);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace bench
