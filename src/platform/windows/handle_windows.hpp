#pragma once

// The platform's neutral handle value as a Win32 handle.

#include <windows.h>

#include "src/platform/owned_handle.hpp"

namespace halvern::platform::windows {

inline HANDLE as_handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle as_native(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

template <void (*release)(NativeHandle) noexcept>
HANDLE as_handle(const OwnedHandle<release>& handle) {
    return as_handle(handle.get());
}

// Files are shared for reading, writing and deletion with other handles, as the system's own tools expect.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace halvern::platform::windows
