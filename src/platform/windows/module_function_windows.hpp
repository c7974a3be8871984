#pragma once

// Functions looked up at run time: in a library loaded by the launcher, or in a system library that older
// Windows versions lack.

#include <windows.h>

#include <string>

namespace halvern::platform::windows {

// `name` in `module` with the prototype `Function`, which the caller vouches for; nullptr when missing.
template <typename Function>
Function module_function(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// `name` in the system library `library`, loading it from the system folder (never from the program's
// or the current one) where needed; nullptr on a system without it.
template <typename Function>
Function system_function(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (module == nullptr) {
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return nullptr;
        module = LoadLibraryW((std::wstring(folder, length) + L"\\" + library).c_str());
    }
    if (module == nullptr) return nullptr;
    return module_function<Function>(module, name);
}

}  // namespace halvern::platform::windows
