/*
 * Closes a neutral handle as a Win32 handle, ignoring failures, with the noexcept release
 * signature OwnedHandle takes.
 */
#include "src/platform/owned_handle.hpp"
#include "src/platform/windows/handle_windows.hpp"

namespace halvern::platform {

void close_native_handle(NativeHandle handle) noexcept { ::CloseHandle(windows::as_handle(handle)); }

}  // namespace halvern::platform
