/*
 * Takes an exclusive lock on one byte of a file, failing at once if another handle holds it, and
 * releases that byte on unlock.
 */
#include <windows.h>

#include <fmt/format.h>

#include "src/platform/file_lock.hpp"
#include "src/platform/windows/handle_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

using windows::as_handle;
using windows::kShareAll;

// The locked byte is the highest offset a file can have, beyond any real end of file.
OVERLAPPED last_byte() {
    OVERLAPPED overlapped{};
    // Locking a byte past any data leaves the file's contents free for others to read and write.
    overlapped.Offset = 0xFFFFFFFF;
    overlapped.OffsetHigh = 0xFFFFFFFF;
    return overlapped;
}

}  // namespace

common::Result<ExclusiveFileLock> ExclusiveFileLock::acquire(const std::filesystem::path& path) {
    // OPEN_ALWAYS creates the lock file when it is missing; sharing everything lets any process
    // open it, so only the byte lock decides who holds it.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return common::fail(windows::error_text(::GetLastError()));
    ExclusiveFileLock file(windows::as_native(handle));
    OVERLAPPED overlapped = last_byte();
    // LOCKFILE_FAIL_IMMEDIATELY makes a held lock fail with ERROR_LOCK_VIOLATION instead of
    // waiting.
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped))
        return file;
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION) return common::fail("the file is already locked");
    return common::fail(fmt::format("I/O error: {}", windows::error_text(code)));
}

void ExclusiveFileLock::unlock() {
    // Unlocks the same one-byte range; the handle itself stays open.
    if (handle_) ::UnlockFile(as_handle(handle_), 0xFFFFFFFF, 0xFFFFFFFF, 1, 0);
}

}  // namespace halvern::platform
