#pragma once

// Tells the two archive formats apart by the signature at the start of a file, so that a file is opened
// by the reader of its own format and any failure is that format's.

#include <filesystem>
#include <optional>

#include "archive/archive_error.hpp"

namespace archive {

enum class ArchiveFormat { Grf, Thor };

// The format whose signature the file begins with; nothing when it is neither. Failing to read the
// file is an IoError.
ArchiveResult<std::optional<ArchiveFormat>> detect_archive_format(const std::filesystem::path& path);

}  // namespace archive
