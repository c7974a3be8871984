#include "archive/grf/version_limit.hpp"

namespace archive::grf {

ArchiveResult<void> require_within_version_limit(std::uint32_t version, std::uint64_t end) {
    // Every version before 0x300 stores positions in 32 bits.
    if (version == kVersion300 || end <= kVersion200MaxEnd) return {};
    return archive_failure(VersionLimitError{end});
}

std::string version_limit_message(std::string_view archive_name) {
    return "'" + std::string(archive_name) + "' would grow past 4 GiB, the limit of GRF version 0x200";
}

}  // namespace archive::grf
