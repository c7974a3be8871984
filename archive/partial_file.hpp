#pragma once

// A file written under a name of its own beside its destination and moved onto the destination only
// once it is complete, so that a failure never leaves a half-written file there.

#include <filesystem>
#include <system_error>

namespace archive {

// "<destination>.partial".
std::filesystem::path partial_path_of(const std::filesystem::path& destination);

// Moves the partial file onto the destination when it is complete, else removes it (a failed rename
// removes it too). Returns the rename's failure.
std::error_code settle_partial_file(const std::filesystem::path& partial,
                                    const std::filesystem::path& destination, bool complete);

}  // namespace archive
