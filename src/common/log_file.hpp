#pragma once

// The launcher's log file, kept for support in a few files of bounded size beside the game. It receives the
// default logger's records, which the console shows too, and records of its own (`log_to_file`): the
// course of an update in detail, which the console front ends tell in their own words already.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "src/common/error.hpp"

namespace spdlog::sinks {
class sink;
}

namespace halvern::common {

struct LogFileRotation {
    // Once a record would take the file past this size, the file becomes the first old one and a new file
    // starts; the old ones are "<stem>.1<extension>", "<stem>.2<extension>", … with the most recent first.
    std::size_t max_size = 1024 * 1024;
    std::size_t old_files = 2;
};

// An open log file. While it lives, the default logger's records and those of `log_to_file` go to it.
// Made and dropped only while no other thread logs: the loggers' outputs are not guarded against a change
// while they write.
class LogFile {
public:
    LogFile(std::filesystem::path path, std::shared_ptr<spdlog::sinks::sink> output);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::shared_ptr<spdlog::sinks::sink> output_;
};

// Opens `file_name` for appending in the first of `folders` where that works (a missing folder is
// created). Each record is written through at once, so that a crash loses none, and carries the process
// id, since launchers of the same name share the file. The error says why no folder would do.
Result<std::unique_ptr<LogFile>> open_log_file(const std::vector<std::filesystem::path>& folders,
                                               const std::filesystem::path& file_name,
                                               const LogFileRotation& rotation = {});

enum class LogLevel { Info, Warning, Error };

// A record for the log file alone; nothing happens while no file is open.
void log_to_file(LogLevel level, std::string_view text);

}  // namespace halvern::common
