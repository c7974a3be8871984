/*
 * Reads, sets and removes this process's environment variables through the wide-character API,
 * converting names and values between UTF-8 and UTF-16.
 */
#include <windows.h>

#include "src/platform/environment.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring wide_name = windows::to_wide(name);
    std::wstring value(256, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        // Too small a buffer gives the size needed, terminator included.
        if (length < value.size()) {
            value.resize(length);
            return windows::to_utf8(value);
        }
        // The loop repeats rather than retrying once, since the value may grow between the two
        // calls.
        value.resize(length);
    }
}

namespace {

// A null value removes the variable.
common::Status set_or_remove(const std::string& name, const wchar_t* value) {
    if (!::SetEnvironmentVariableW(windows::to_wide(name).c_str(), value))
        return common::fail(windows::last_error());
    return {};
}

}  // namespace

common::Status set_environment_variable(const std::string& name, const std::string& value) {
    // The converted value lives until the full expression ends, so the pointer stays valid during
    // the call.
    return set_or_remove(name, windows::to_wide(value).c_str());
}

common::Status unset_environment_variable(const std::string& name) { return set_or_remove(name, nullptr); }

}  // namespace halvern::platform
