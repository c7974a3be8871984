/*
 * Names the partial file by appending a suffix to the destination, then settles it by renaming it
 * into place or deleting it.
 */
#include "archive/partial_file.hpp"

namespace archive {

std::filesystem::path partial_path_of(const std::filesystem::path& destination) {
    std::filesystem::path partial = destination;
    partial += ".partial";
    return partial;
}

std::error_code settle_partial_file(const std::filesystem::path& partial,
                                    const std::filesystem::path& destination, bool complete) {
    std::error_code rename_error;
    if (complete) std::filesystem::rename(partial, destination, rename_error);
    // A failed rename would leave the partial file behind, so it is removed then too. Only the
    // rename's error is returned.
    if (!complete || rename_error) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
    }
    return rename_error;
}

}  // namespace archive
