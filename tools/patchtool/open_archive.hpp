#pragma once

// Opens an archive of either format, told apart by its signature. A version 1.x GRF archive is refused:
// it opens without listing its entries, so every command would take it for an empty archive.

#include <filesystem>
#include <variant>

#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_archive.hpp"
#include "src/common/error.hpp"

namespace halvern::patchtool {

using AnyArchive = std::variant<archive::grf::GrfArchive, archive::thor::ThorArchive>;

common::Result<AnyArchive> open_archive(const std::filesystem::path& path);

// The archive at `path` when it is of the expected format; "'x.grf' is a GRF archive, not a THOR patch"
// and the reverse otherwise.
common::Result<archive::thor::ThorArchive> open_thor_patch(const std::filesystem::path& path);
common::Result<archive::grf::GrfArchive> open_grf_archive(const std::filesystem::path& path);

// Fails as open_thor_patch does when `path` is a GRF archive, reading no more than its signature; any
// other file is left to the patch reader.
common::Status refuse_grf_given_as_patch(const std::filesystem::path& path);

// "'path'", as the tool quotes paths in its messages.
std::string quoted(const std::filesystem::path& path);

}  // namespace halvern::patchtool
