#pragma once

// The platform's owned handle as a Linux file descriptor.

#include "src/platform/owned_handle.hpp"

namespace halvern::platform {

template <void (*release)(NativeHandle) noexcept>
int descriptor_of(const OwnedHandle<release>& handle) {
    return static_cast<int>(handle.get());
}

}  // namespace halvern::platform
