#pragma once

// Opens an archive of either format, told apart by its signature.

#include <filesystem>
#include <variant>

#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_archive.hpp"
#include "src/common/error.hpp"

namespace patchtool {

using AnyArchive = std::variant<archive::grf::GrfArchive, archive::thor::ThorArchive>;

halvern::common::Result<AnyArchive> open_archive(const std::filesystem::path& path);

// "'path'", as the tool quotes paths in its messages.
std::string quoted(const std::filesystem::path& path);

}  // namespace patchtool
