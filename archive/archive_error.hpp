#pragma once

// The error type of the whole archive library, with fixed display texts.

#include <string>
#include <system_error>
#include <variant>

#include "support/expected.hpp"

namespace archive {

struct IoError {
    std::string message;  // the operating system's text
};
struct TryFromIntError {};
struct ParsingError {
    std::string message;
};
struct EntryNotFound {};
struct SerializationError {
    std::string message;
};
struct DynAllocError {};

class ArchiveError {
public:
    using Variant = std::variant<IoError, TryFromIntError, ParsingError, EntryNotFound, SerializationError,
                                 DynAllocError>;

    // Implicit from any variant, so that `return ParsingError{"..."};` reads naturally.
    template <typename Alternative>
    ArchiveError(Alternative alternative) : variant_(std::move(alternative)) {}  // NOLINT

    static ArchiveError io(std::string message) { return IoError{std::move(message)}; }
    static ArchiveError io(const std::error_code& code) { return IoError{code.message()}; }
    static ArchiveError parsing(std::string message) { return ParsingError{std::move(message)}; }
    static ArchiveError serialization(std::string message) { return SerializationError{std::move(message)}; }

    const Variant& variant() const { return variant_; }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(variant_);
    }

    // "io error: {}", "failed to parse archive: {}", ...
    std::string display() const;

private:
    Variant variant_;
};

template <typename T>
using ArchiveResult = support::Expected<T, ArchiveError>;

inline tl::unexpected<ArchiveError> archive_failure(ArchiveError error) {
    return tl::unexpected(std::move(error));
}

}  // namespace archive
