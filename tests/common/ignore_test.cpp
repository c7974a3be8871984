/*
 * Checks that ignore accepts Status, Result and std::error_code outcomes and logs a warning only
 * for a failure, with the given reason and the failure's full text. CapturedLog swaps the default
 * spdlog logger for one that writes into a string, and puts the previous logger back when
 * destroyed.
 */
#include "src/common/ignore.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

namespace halvern::common {
namespace {

// Routes the default logger into a string for the test's lifetime.
class CapturedLog {
public:
    // previous_ is taken before the swap, so the destructor can restore the logger the other tests
    // use.
    CapturedLog() : previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>(
            "captured", std::make_shared<spdlog::sinks::ostream_sink_st>(text_));
        // A pattern of level and message only keeps the expected text free of timestamps and
        // logger names.
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(std::move(logger));
    }
    ~CapturedLog() { spdlog::set_default_logger(previous_); }
    // Without the carriage returns that the logger ends lines with on Windows.
    std::string text() const {
        std::string text = text_.str();
        std::erase(text, '\r');
        return text;
    }

private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::logger> previous_;
};

TEST(Ignore, LogsEachDroppedFailureWithWhyAndNothingForASuccess) {
    const CapturedLog log;
    ignore(Status{}, "nothing to see");
    ignore(std::error_code{}, "nothing to see");
    ignore(Result<int>(fail(Error("disk gone").context("Failed to sync 'a'"))), "the sync is a courtesy");
    ignore(std::make_error_code(std::errc::permission_denied), "the temporary file is left");
    // The error_code's message depends on the platform, so the expected line is built with
    // message() rather than written out.
    const std::string expected =
        "warning Ignored a failure (the sync is a courtesy): Failed to sync 'a': disk gone\n"
        "warning Ignored a failure (the temporary file is left): " +
        std::make_error_code(std::errc::permission_denied).message() + "\n";
    EXPECT_EQ(log.text(), expected);
}

}  // namespace
}  // namespace halvern::common
