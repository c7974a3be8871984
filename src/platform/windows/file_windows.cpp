#include <windows.h>

#include <utility>

#include "src/platform/file.hpp"
#include "src/platform/windows/handle_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

using windows::as_handle;
using windows::close_handle;
using windows::kShareAll;

common::Result<NativeHandle> open_for_writing(const std::filesystem::path& path, DWORD disposition,
                                              DWORD attributes) {
    HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return common::fail(windows::last_error());
    return windows::as_native(handle);
}

}  // namespace

common::Status read_file_pieces(const std::filesystem::path& path,
                                const std::function<void(std::string_view piece)>& take) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return common::fail(windows::last_error());
    auto file = windows::as_native(handle);
    char buffer[64 * 1024];
    while (true) {
        DWORD count = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &count, nullptr)) {
            common::Error error = windows::last_error();
            close_handle(file);
            return common::fail(std::move(error));
        }
        if (count == 0) break;
        take(std::string_view(buffer, count));
    }
    close_handle(file);
    return {};
}

common::Result<std::string> read_file(const std::filesystem::path& path) {
    std::string content;
    auto read = read_file_pieces(path, [&content](std::string_view piece) { content.append(piece); });
    if (!read) return common::fail(std::move(read.error()));
    return content;
}

common::Result<WritableFile> WritableFile::create(const std::filesystem::path& path) {
    return open_for_writing(path, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL).map([](NativeHandle handle) {
        return WritableFile(handle);
    });
}

// The file inherits its folder's access list; the user's profile folders, where secrets go, are private.
common::Result<WritableFile> WritableFile::create_private(const std::filesystem::path& path) {
    return open_for_writing(path, CREATE_NEW, FILE_ATTRIBUTE_NORMAL).map([](NativeHandle handle) {
        return WritableFile(handle);
    });
}

common::Result<WritableFile> WritableFile::create_replacing(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return common::fail(windows::last_error());
    // Exclusive creation fails rather than use a name planted again after the deletion.
    return open_for_writing(path, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT)
        .map([](NativeHandle handle) { return WritableFile(handle); });
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    if (this != &other) {
        close_handle(handle_);
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

WritableFile::~WritableFile() { close_handle(handle_); }

common::Status WritableFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD count = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data(), piece, &count, nullptr))
            return common::fail(windows::last_error());
        bytes.remove_prefix(count);
    }
    return {};
}

common::Status WritableFile::sync() {
    if (!::FlushFileBuffers(as_handle(handle_))) return common::fail(windows::last_error());
    return {};
}

}  // namespace halvern::platform
