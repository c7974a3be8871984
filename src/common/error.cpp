/*
 * Keeps an error chain as one vector of messages, outermost first, so adding context inserts at
 * the front and rendering walks from front to back.
 */
#include "src/common/error.hpp"

namespace halvern::common {

// The message goes ahead of its causes.
Error::Error(std::string message, std::vector<std::string> causes) : messages_(std::move(causes)) {
    messages_.insert(messages_.begin(), std::move(message));
}

Error Error::canceled(std::string message) {
    Error error(std::move(message));
    error.kind_ = Kind::Canceled;
    return error;
}

// Copies, then reuses the rvalue overload, so the original stays unchanged.
Error Error::context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

Error Error::context(std::string outer) && {
    messages_.insert(messages_.begin(), std::move(outer));
    return std::move(*this);
}

std::string Error::full() const {
    // Safe to read, since every constructor stores at least one message.
    std::string text = messages_.front();
    for (auto it = messages_.begin() + 1; it != messages_.end(); ++it) text += ": " + *it;
    return text;
}

std::string Error::report() const {
    std::string text = messages_.front();
    // With no causes, the report is only the message, without a "Caused by:" heading.
    if (messages_.size() == 1) return text;
    text += "\n\nCaused by:";
    for (auto it = messages_.begin() + 1; it != messages_.end(); ++it) text += "\n    " + *it;
    return text;
}

Error system_error(const std::error_code& code) { return Error(code.message()); }

}  // namespace halvern::common
