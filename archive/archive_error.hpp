#pragma once

// The error type of the whole archive library, with fixed display texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "support/expected.hpp"

namespace archive {

struct IoError {
    std::string message;  // the operating system's text
};
// A number too large for the field that holds it: what it counts, its value and the largest the field takes.
struct TryFromIntError {
    TryFromIntError(std::string quantity, std::uint64_t value, std::uint64_t limit)
        : quantity(std::move(quantity)), value(value), limit(limit) {}

    std::string quantity;
    std::uint64_t value;
    std::uint64_t limit;
};
struct ParsingError {
    std::string message;
};
struct EntryNotFound {
    explicit EntryNotFound(std::string name) : name(std::move(name)) {}

    std::string name;
};
struct SerializationError {
    std::string message;
};
// An update or conversion would put data or the file table of a version 0x200 archive past 4 GiB, which
// its 32-bit positions cannot address. Callers that know the archive's name say so in its words.
struct VersionLimitError {
    std::uint64_t end;  // the absolute end the archive would have reached
};
// The free space's two indexes disagree: the region the index by length names is missing from the index by
// position.
struct DynAllocError {
    std::uint64_t start;
    std::uint32_t length;
};

class ArchiveError {
public:
    using Variant = std::variant<IoError, TryFromIntError, ParsingError, EntryNotFound, SerializationError,
                                 DynAllocError, VersionLimitError>;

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

// A TryFromIntError naming `quantity` unless `value` is at most `limit`.
inline ArchiveResult<void> require_at_most(std::string_view quantity, std::uint64_t value,
                                           std::uint64_t limit) {
    if (value <= limit) return {};
    return archive_failure(TryFromIntError{std::string(quantity), value, limit});
}

}  // namespace archive
