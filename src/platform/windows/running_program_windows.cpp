/*
 * Replaces the running program's file and starts another program in its place.
 * replace_running_program moves the running executable aside, because Windows lets a running image
 * be renamed but not overwritten. It then moves the replacement in, and moves the original back if
 * that fails. continue_as starts a program and, when following, hands on redirected standard
 * streams and waits for the exit code.
 */
#include <windows.h>

#include <cstdio>

#include "src/platform/running_program.hpp"
#include "src/platform/windows/command_line_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

namespace fs = std::filesystem;

// Hands this process's standard streams to the new one when they lead to a file or a pipe. A console is
// left out: before Windows 8 its handles cannot be handed to a program of the GUI subsystem, which attaches
// to the console of this process (still alive while it is followed) by itself.
bool hand_on_streams(STARTUPINFOW& startup) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    // Both output streams must be a file or a pipe. A null, invalid or character (console) handle
    // on either means nothing is handed on.
    for (const HANDLE stream : {output, error}) {
        if (stream == nullptr || stream == INVALID_HANDLE_VALUE || ::GetFileType(stream) == FILE_TYPE_CHAR)
            return false;
    }
    // Input is passed too when valid. With inheritance on, CreateProcess passes only handles
    // flagged inheritable.
    for (const HANDLE stream : {input, output, error}) {
        if (stream != nullptr && stream != INVALID_HANDLE_VALUE)
            ::SetHandleInformation(stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    return true;
}

}  // namespace

bool same_file_name(const fs::path& first, const fs::path& second) {
    const std::wstring a = first.lexically_normal().wstring();
    const std::wstring b = second.lexically_normal().wstring();
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

common::Status replace_running_program(const fs::path& replacement, const fs::path& program,
                                       const fs::path& set_aside) {
    // Moving the running image first frees its name. REPLACE_EXISTING drops an older set-aside
    // copy.
    if (!::MoveFileExW(program.c_str(), set_aside.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return common::fail(windows::last_error());
    // The move back ignores its own result, so the caller sees the first error.
    if (!::MoveFileExW(replacement.c_str(), program.c_str(), MOVEFILE_WRITE_THROUGH)) {
        auto failure = windows::last_error();
        ::MoveFileExW(set_aside.c_str(), program.c_str(), MOVEFILE_WRITE_THROUGH);
        return common::fail(std::move(failure));
    }
    return {};
}

common::Result<int> continue_as(const fs::path& program, const std::vector<std::string>& arguments,
                                bool follow) {
    std::wstring command_line = windows::command_line_of(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // follow is tested first, so streams are handed on only when this process waits.
    const bool inherit = follow && hand_on_streams(startup);
    PROCESS_INFORMATION process{};
    // Flushes all C streams, so buffered output comes before the child's output on the shared
    // streams.
    std::fflush(nullptr);
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherit, 0, nullptr,
                          nullptr, &startup, &process))
        return common::fail(windows::last_error());
    ::CloseHandle(process.hThread);
    DWORD status = 0;
    // Without follow, 0 is returned right after the start. When the exit code cannot be read, 1 is
    // returned.
    if (follow) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        if (!::GetExitCodeProcess(process.hProcess, &status)) status = 1;
    }
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace halvern::platform
