#include <unistd.h>

#include "src/platform/owned_handle.hpp"

namespace halvern::platform {

// A failed close still frees the descriptor on Linux, so it is never retried.
void close_native_handle(NativeHandle handle) noexcept { ::close(static_cast<int>(handle)); }

}  // namespace halvern::platform
