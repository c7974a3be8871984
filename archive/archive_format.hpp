#pragma once

// Tells the two archive formats apart by the signature at the start of a file (or, for GRF version 0x300,
// whose signature varies, by its version field), so that a file is opened by the reader of its own format
// and any failure is that format's.

#include <optional>

#include "archive/archive_error.hpp"
#include "archive/binary_file.hpp"

namespace archive {

enum class ArchiveFormat { Grf, Thor };

// The format whose signature the file begins with; nothing when it is neither. Failing to read the
// file is an IoError. The file is then opened by that format's reader.
ArchiveResult<std::optional<ArchiveFormat>> detect_archive_format(InputFile& file);

}  // namespace archive
