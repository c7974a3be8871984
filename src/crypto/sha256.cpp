/*
 * Hashes a file by feeding each piece from read_file_pieces into one Sha256; a read failure
 * returns through TRY.
 */
#include "src/crypto/sha256.hpp"

#include "src/platform/file.hpp"

namespace halvern::crypto {

common::Result<Sha256Digest> sha256_of_file(const std::filesystem::path& path) {
    Sha256 hash;
    TRY(platform::read_file_pieces(path, [&hash](std::string_view piece) { hash.update(piece); }));
    return hash.finish();
}

}  // namespace halvern::crypto
