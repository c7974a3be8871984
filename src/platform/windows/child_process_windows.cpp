/*
 * Starts a child program and waits for it through its process handle, which the ChildProcess holds
 * from start until wait or try_wait takes it and closes it. exit_status turns the system's
 * unsigned exit code into an int, so the code that kill sets comes back as -1. kill leaves the
 * handle in place, so a wait is still needed afterwards to close it.
 */
#include <windows.h>

#include "src/platform/child_process.hpp"
#include "src/platform/windows/command_line_windows.hpp"
#include "src/platform/windows/handle_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

using windows::as_handle;

// A process ended by `kill` reports this exit code, which `wait` shows as -1.
constexpr UINT kKilledExitCode = 0xFFFFFFFF;

int exit_status(HANDLE process) {
    // Starts at the killed code, so a query that fails also reads as -1.
    DWORD code = kKilledExitCode;
    ::GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

// Waits for the process to end, then closes its handle.
common::Result<int> wait_then_close(NativeHandle process) {
    const OwnedHandle<> handle(process);
    if (::WaitForSingleObject(as_handle(handle), INFINITE) == WAIT_FAILED)
        return common::fail(windows::last_error());
    return exit_status(as_handle(handle));
}

}  // namespace

// The result is dropped so that this can be noexcept.
void wait_for_child(NativeHandle process) noexcept { (void)wait_then_close(process); }

common::Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) {
    // CreateProcessW may write into the command-line buffer, hence a mutable string and not a
    // constant.
    std::wstring command_line = windows::command_line_of(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles are inherited (FALSE), and null environment and directory give the child this
    // process's own.
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return common::fail(windows::last_error());
    ::CloseHandle(process.hThread);
    // Only the process handle is kept; the thread handle is not needed and was closed just above.
    return ChildProcess(windows::as_native(process.hProcess));
}

void ChildProcess::kill() {
    if (handle_) ::TerminateProcess(as_handle(handle_), kKilledExitCode);
}

common::Result<int> ChildProcess::wait() {
    // No handle means the child was already waited for, so the answer is -1, as for a killed
    // child.
    if (!handle_) return -1;
    return wait_then_close(handle_.take());
}

std::optional<int> ChildProcess::try_wait() {
    if (!handle_) return -1;
    // A zero timeout only polls; any answer but a timeout counts as ended.
    if (::WaitForSingleObject(as_handle(handle_), 0) == WAIT_TIMEOUT) return std::nullopt;
    const OwnedHandle<> ended(handle_.take());  // the child is gone: nothing is left to wait for
    return exit_status(as_handle(ended));
}

}  // namespace halvern::platform
