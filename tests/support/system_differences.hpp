#pragma once

// What tests expect differently from Windows, and from Wine, which lacks a few things every Windows has
// (some code pages among them): the tests that need those skip there and say why.

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "src/platform/windows/wide_text_windows.hpp"
#endif

namespace halvern::testing {

inline bool running_under_wine() {
#ifdef _WIN32
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// The system's own texts for the errors that tests provoke, as the platform's file calls report them.
#ifdef _WIN32
inline std::string missing_file_text() { return platform::windows::error_text(ERROR_FILE_NOT_FOUND); }
inline std::string missing_folder_text() { return platform::windows::error_text(ERROR_PATH_NOT_FOUND); }
inline std::string file_exists_text() { return platform::windows::error_text(ERROR_FILE_EXISTS); }
#else
inline std::string missing_file_text() { return "No such file or directory"; }
inline std::string missing_folder_text() { return "No such file or directory"; }
inline std::string file_exists_text() { return "File exists"; }
#endif

}  // namespace halvern::testing
