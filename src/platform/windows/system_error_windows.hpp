#pragma once

// Errors of the Windows API as error chains carrying the system's own text.

#include <windows.h>

#include "src/common/error.hpp"

namespace halvern::platform::windows {

// The system's text for a Win32 error code (GetLastError) or an HRESULT, without the trailing line
// break; "error 0x…" when the system has none.
common::Error windows_error(DWORD code);
common::Error hresult_error(HRESULT result);
// The calling thread's last error.
common::Error last_error();

}  // namespace halvern::platform::windows
