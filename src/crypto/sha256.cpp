#include "src/crypto/sha256.hpp"

#include "src/crypto/sodium.hpp"
#include "src/platform/file.hpp"

namespace halvern::crypto {

Sha256::Sha256() {
    ensure_sodium();
    crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::string_view bytes) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Sha256Digest Sha256::finish() const {
    // Finishing consumes the state; a copy keeps this object usable.
    crypto_hash_sha256_state state = state_;
    Sha256Digest digest;
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

common::Result<Sha256Digest> sha256_of_file(const std::filesystem::path& path) {
    Sha256 hash;
    TRY(platform::read_file_pieces(path, [&hash](std::string_view piece) { hash.update(piece); }));
    return hash.finish();
}

}  // namespace halvern::crypto
