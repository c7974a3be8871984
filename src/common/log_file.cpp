/*
 * Opens a rotating log file in the first folder that accepts it and attaches it to two loggers:
 * the process-wide default logger and a private one that only `log_to_file` writes to. A LogFile
 * holds the shared output. Its constructor appends that output to both loggers' output lists and
 * its destructor erases it from both, so records reach the file only while the object lives.
 * open_log_file tries the folders in order and gathers each failure's message for the final error.
 */
#include "src/common/log_file.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <string>

#include "src/common/utf8_path.hpp"

namespace halvern::common {

namespace {

// Each line: the timestamp with milliseconds, the process id, the level name, then the message
// text.
constexpr const char* kFilePattern = "[%Y-%m-%d %H:%M:%S.%e] [%P] [%l] %v";

// The logger of `log_to_file`: without outputs until a file is open.
spdlog::logger& file_logger() {
    // Made once, on first use. It starts with no outputs, so records logged before a LogFile
    // exists go nowhere. The info level lets all three LogLevel values through.
    static const auto logger = [] {
        auto made = std::make_shared<spdlog::logger>("halvern-file");
        made->set_level(spdlog::level::info);
        // Records are few (never one per chunk of a download), so each is written through.
        made->flush_on(spdlog::level::trace);
        return made;
    }();
    return *logger;
}

Result<std::shared_ptr<spdlog::sinks::sink>> open_rotating_file(const std::filesystem::path& path,
                                                                const LogFileRotation& rotation) {
    // Constructing the sink opens the file, and spdlog reports a failure by throwing. The
    // exception becomes an Error here, so the caller can go on to the next folder.
    try {
        // The native form: wide on Windows, so that a game folder of any name can hold the log.
        auto output = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.native(), rotation.max_size,
                                                                             rotation.old_files);
        output->set_pattern(kFilePattern);
        return std::shared_ptr<spdlog::sinks::sink>(std::move(output));
    } catch (const std::exception& error) {
        return fail(Error(error.what()));
    }
}

void remove_output(spdlog::logger& logger, const std::shared_ptr<spdlog::sinks::sink>& output) {
    // std::erase removes every element equal to this shared_ptr, compared by identity, so any
    // other outputs of the logger stay attached.
    std::erase(logger.sinks(), output);
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, std::shared_ptr<spdlog::sinks::sink> output)
    : path_(std::move(path)), output_(std::move(output)) {
    const auto default_logger = spdlog::default_logger();
    default_logger->sinks().push_back(output_);
    // From here on the default logger also flushes after every record, so records written before a
    // crash are not left in a buffer.
    default_logger->flush_on(spdlog::level::trace);
    file_logger().sinks().push_back(output_);
}

LogFile::~LogFile() {
    // Both loggers let go of the output here. Once no other owner is left, the sink and its file
    // close.
    remove_output(*spdlog::default_logger(), output_);
    remove_output(file_logger(), output_);
}

Result<std::unique_ptr<LogFile>> open_log_file(const std::vector<std::filesystem::path>& folders,
                                               const std::filesystem::path& file_name,
                                               const LogFileRotation& rotation) {
    // One full message per folder that failed, in the order the folders were tried.
    std::vector<std::string> failures;
    for (const auto& folder : folders) {
        const std::filesystem::path path = folder / file_name;
        auto output = open_rotating_file(path, rotation);
        // The first success ends the search, so later folders are not touched.
        if (output) return std::make_unique<LogFile>(path, std::move(*output));
        failures.push_back(output.error().full());
    }
    // This is also reached when `folders` is empty, and the error then lists no reasons.
    return fail(Error("Failed to open the log file", std::move(failures)));
}

void log_to_file(LogLevel level, std::string_view text) {
    // There is no default case, so a value outside the three enumerators logs nothing.
    switch (level) {
        case LogLevel::Info:
            return file_logger().info(text);
        case LogLevel::Warning:
            return file_logger().warn(text);
        case LogLevel::Error:
            return file_logger().error(text);
    }
}

}  // namespace halvern::common
