/*
 * Runs a program through the shell's "runas" verb, hidden, and blocks until it ends, returning its
 * exit code.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "src/platform/elevated_run.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

std::optional<std::uint32_t> run_elevated(const std::filesystem::path& program,
                                          const std::string& arguments) {
    const std::wstring parameters = windows::to_wide(arguments);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpVerb = L"runas";
    execute.lpFile = program.c_str();
    execute.lpParameters = parameters.c_str();
    execute.nShow = SW_HIDE;
    // Nothing when the shell started nothing or gave no process handle to wait on.
    if (!::ShellExecuteExW(&execute) || execute.hProcess == nullptr) return std::nullopt;
    ::WaitForSingleObject(execute.hProcess, INFINITE);
    // An exit code that cannot be read reports as 1.
    DWORD exit_code = 1;
    if (!::GetExitCodeProcess(execute.hProcess, &exit_code)) exit_code = 1;
    ::CloseHandle(execute.hProcess);
    return exit_code;
}

}  // namespace halvern::platform
