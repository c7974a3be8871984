#include <windows.h>

#include <utility>

#include "src/platform/child_process.hpp"
#include "src/platform/windows/handle_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

using windows::as_handle;

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged: backslashes
// are literal except before a quote, where they and the quote are escaped.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        if (character == L'"') backslashes = backslashes * 2 + 1;
        text.append(backslashes, L'\\');
        backslashes = 0;
        text += character;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

// A process ended by `kill` reports this exit code, which `wait` shows as -1.
constexpr UINT kKilledExitCode = 0xFFFFFFFF;

}  // namespace

common::Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) {
    std::wstring command_line = quoted(program.wstring());
    for (const auto& argument : arguments) command_line += L" " + quoted(windows::to_wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return common::fail(windows::last_error());
    ::CloseHandle(process.hThread);
    return ChildProcess(windows::as_native(process.hProcess));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNoHandle) (void)wait();
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (handle_ != kNoHandle) (void)wait();
}

void ChildProcess::kill() {
    if (handle_ != kNoHandle) ::TerminateProcess(as_handle(handle_), kKilledExitCode);
}

namespace {

int exit_status(HANDLE process) {
    DWORD code = kKilledExitCode;
    ::GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

}  // namespace

common::Result<int> ChildProcess::wait() {
    if (handle_ == kNoHandle) return -1;
    if (::WaitForSingleObject(as_handle(handle_), INFINITE) == WAIT_FAILED) {
        common::Error error = windows::last_error();
        windows::close_handle(handle_);
        return common::fail(std::move(error));
    }
    const int status = exit_status(as_handle(handle_));
    windows::close_handle(handle_);
    return status;
}

std::optional<int> ChildProcess::try_wait() {
    if (handle_ == kNoHandle) return -1;
    if (::WaitForSingleObject(as_handle(handle_), 0) == WAIT_TIMEOUT) return std::nullopt;
    const int status = exit_status(as_handle(handle_));
    windows::close_handle(handle_);
    return status;
}

}  // namespace halvern::platform
