// SHA-256 through OpenSSL's libcrypto, which libcurl brings along on Linux anyway.

#include <openssl/evp.h>

#include <cstdlib>

#include "src/crypto/sha256.hpp"

namespace halvern::crypto {

namespace {

// libcrypto fails these calls only when memory runs out or the library is broken; a digest cannot go on
// without them, and nothing a caller could do would help.
void require(bool succeeded) {
    if (!succeeded) std::abort();
}

// The SHA-256 implementation, fetched once rather than for every digest.
const EVP_MD* sha256_algorithm() {
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    require(algorithm != nullptr);
    return algorithm;
}

}  // namespace

struct Sha256::State {
    State() : context(EVP_MD_CTX_new()) { require(context != nullptr); }
    ~State() { EVP_MD_CTX_free(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    EVP_MD_CTX* context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    require(EVP_DigestInit_ex(state_->context, sha256_algorithm(), nullptr) == 1);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::string_view bytes) {
    require(EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1);
}

Sha256Digest Sha256::finish() const {
    // Finishing consumes the state; a copy keeps this object usable.
    State copy;
    require(EVP_MD_CTX_copy_ex(copy.context, state_->context) == 1);
    Sha256Digest digest;
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(copy.context, digest.data(), &length) == 1 && length == digest.size());
    return digest;
}

}  // namespace halvern::crypto
