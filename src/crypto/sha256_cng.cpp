// SHA-256 through Windows' own cryptography (CNG), which every Windows since Vista has.

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "src/crypto/sha256.hpp"

namespace halvern::crypto {

namespace {

// CNG fails these calls only when memory runs out or the system is broken; a digest cannot go on without
// them, and nothing a caller could do would help.
void require(NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status)) std::abort();
}

// The SHA-256 provider, opened once for the process.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        require(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
        return opened;
    }();
    return provider;
}

}  // namespace

struct Sha256::State {
    State() = default;
    ~State() {
        if (hash != nullptr) BCryptDestroyHash(hash);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Its object memory is CNG's own (Windows 7 and later allocate it when none is given).
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    require(BCryptCreateHash(sha256_provider(), &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto length =
            static_cast<ULONG>(std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
        // CNG only reads the input, whatever its prototype says.
        require(BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                               length, 0));
        bytes.remove_prefix(length);
    }
}

Sha256Digest Sha256::finish() const {
    // Finishing consumes the hash; a duplicate keeps this object usable.
    State copy;
    require(BCryptDuplicateHash(state_->hash, &copy.hash, nullptr, 0, 0));
    Sha256Digest digest;
    require(BCryptFinishHash(copy.hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    return digest;
}

}  // namespace halvern::crypto
