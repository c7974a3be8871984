#include "src/crypto/sodium.hpp"

#include <sodium.h>

#include <cstdlib>

namespace halvern::crypto {

void ensure_sodium() {
    // Fails only when the system has no usable source of randomness; nothing here could be trusted then.
    static const bool initialised = sodium_init() >= 0;
    if (!initialised) std::abort();
}

}  // namespace halvern::crypto
