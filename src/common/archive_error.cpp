/*
 * Turns an archive library error into a launcher Error from its display text, optionally under a
 * context message.
 */
#include "src/common/archive_error.hpp"

namespace halvern::common {

Error archive_error(const archive::ArchiveError& error) { return Error(error.display()); }

Error archive_error(const archive::ArchiveError& error, std::string context) {
    return archive_error(error).context(std::move(context));
}

}  // namespace halvern::common
