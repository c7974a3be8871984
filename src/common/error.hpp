#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/expected.hpp"

namespace halvern::common {

// An error chain: the outermost message and the causes beneath it, outermost first, and its kind.
class Error {
public:
    enum class Kind {
        Failure,
        // Stopped because the user asked for it, not by a fault. Context keeps the kind.
        Canceled,
    };

    explicit Error(std::string message) : messages_{std::move(message)} {}
    // The outermost message with the causes beneath it, outermost first.
    Error(std::string message, std::vector<std::string> causes);
    // An error of kind Canceled.
    static Error canceled(std::string message);

    // Wraps this error in a context message, which becomes the new outermost message.
    [[nodiscard]] Error context(std::string outer) const&;
    [[nodiscard]] Error context(std::string outer) &&;

    Kind kind() const { return kind_; }
    const std::string& message() const { return messages_.front(); }
    std::vector<std::string> causes() const { return {messages_.begin() + 1, messages_.end()}; }

    // "outer: cause: cause"
    std::string full() const;
    // The outermost message alone.
    const std::string& plain() const { return message(); }
    // The outermost message, then a blank line, "Caused by:" and the causes indented, one a line.
    std::string report() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::vector<std::string> messages_;
    Kind kind_ = Kind::Failure;
};

template <typename T>
using Result = support::Expected<T, Error>;

using Status = Result<void>;

inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected(Error(std::move(message))); }
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected(std::move(error)); }

// An error from a system error code, rendered as the system's own text.
Error system_error(const std::error_code& code);

// Adds a context message to the error of a result, if any.
template <typename T>
Result<T> with_context(Result<T> result, std::string outer) {
    if (!result) return fail(std::move(result.error()).context(std::move(outer)));
    return result;
}

}  // namespace halvern::common
