/*
 * Flushes a file's data, replaces a file through a write-through rename, and supplies two calls
 * that have no work on this system. sync_file opens the file only to flush it and closes it again.
 */
#include <windows.h>

#include "src/platform/storage_sync.hpp"
#include "src/platform/windows/handle_windows.hpp"

namespace halvern::platform {
namespace {

std::error_code last_error_code() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace

std::error_code sync_file(const std::filesystem::path& file) {
    // FlushFileBuffers needs write access. Sharing everything lets the open succeed while other
    // handles hold the file.
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, windows::kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error_code();
    std::error_code result;
    // The flush error is kept, and the close result is not checked.
    if (!::FlushFileBuffers(handle)) result = last_error_code();
    ::CloseHandle(handle);
    return result;
}

// NTFS writes its folder entries through its journal; renames are written through by `replace_durably`.
std::error_code sync_entry(const std::filesystem::path&) { return {}; }

// Gives no cache hint and does nothing here.
void forget_cached_pages(const std::filesystem::path&) {}

std::error_code replace_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Replaces an existing target, and returns only once the move has reached the disk.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error_code();
    return {};
}

}  // namespace halvern::platform
