#pragma once

// libsodium must be initialised once per process before its first use; every function of this folder
// does so through this call.

namespace halvern::crypto {

// Initialises libsodium; safe to call from any thread, any number of times.
void ensure_sodium();

}  // namespace halvern::crypto
