#pragma once

// The one way an error of the archive library becomes the launcher's: its display text, under a context
// message naming the file or entry it was about when the caller gives one.

#include <string>
#include <type_traits>
#include <utility>

#include "archive/archive_error.hpp"
#include "src/common/error.hpp"

namespace halvern::common {

Error archive_error(const archive::ArchiveError& error);
Error archive_error(const archive::ArchiveError& error, std::string context);

// An archive result as the launcher's, its error converted by archive_error.
template <typename T>
Result<T> lift(archive::ArchiveResult<T> result) {
    if (!result) return fail(archive_error(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

template <typename T>
Result<T> lift(archive::ArchiveResult<T> result, std::string context) {
    return with_context(lift(std::move(result)), std::move(context));
}

}  // namespace halvern::common
