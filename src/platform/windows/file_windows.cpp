/*
 * Gives the launcher Win32 file access: whole or ranged reads fed piece by piece to a callback,
 * writable files opened in several modes, a probe of whether another program holds a file, and a
 * read-only handle that blocks changes. Every open here shares read, write and delete with others
 * through kShareAll, except UnchangingFile's, which shares reading only. create_private builds an
 * owner-only security descriptor from the process token's user SID through OwnerOnlySecurity,
 * which must stay alive until CreateFileW returns. Failures carry the system's text through
 * windows::last_error.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "src/common/utf8_path.hpp"
#include "src/platform/file.hpp"
#include "src/platform/windows/handle_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

using windows::as_handle;
using windows::kShareAll;

// disposition picks create, truncate or open-existing; security, when given, applies only if this
// call creates the file.
common::Result<NativeHandle> open_for_writing(const std::filesystem::path& path, DWORD disposition,
                                              DWORD attributes, SECURITY_ATTRIBUTES* security = nullptr) {
    HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, security, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return common::fail(windows::last_error());
    return windows::as_native(handle);
}

// The user this process runs as, as SID text ("S-1-5-21-…").
common::Result<std::wstring> current_user_sid() {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened))
        return common::fail(windows::last_error());
    const OwnedHandle<> token(windows::as_native(opened));
    // The first call has no buffer and fails on purpose, reporting in size the bytes that
    // TokenUser needs.
    DWORD size = 0;
    ::GetTokenInformation(opened, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (!::GetTokenInformation(opened, TokenUser, user.data(), size, &size))
        return common::fail(windows::last_error());
    wchar_t* text = nullptr;
    // The system allocates the SID text; it is copied, then freed with LocalFree.
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text))
        return common::fail(windows::last_error());
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// A security descriptor that makes the current user the owner and gives that user alone full access,
// with nothing inherited from the folder.
class OwnerOnlySecurity {
public:
    static common::Result<std::unique_ptr<OwnerOnlySecurity>> make() {
        const std::wstring sid = TRY(current_user_sid());
        // In this SDDL the owner is the user, "P" protects the DACL from inheritance, and its one
        // entry allows full file access (FA) to that same user, so no one else has any entry.
        const std::wstring text = L"O:" + sid + L"D:P(A;;FA;;;" + sid + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr))
            return common::fail(windows::last_error());
        // Held on the heap so that the address of attributes_, which CreateFileW receives, stays
        // fixed; the private constructor makes make the only way to build one.
        return std::unique_ptr<OwnerOnlySecurity>(new OwnerOnlySecurity(descriptor));
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    // Frees the descriptor that the conversion allocated.
    ~OwnerOnlySecurity() { ::LocalFree(attributes_.lpSecurityDescriptor); }

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    explicit OwnerOnlySecurity(PSECURITY_DESCRIPTOR descriptor) {
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor;
        attributes_.bInheritHandle = FALSE;
    }
    SECURITY_ATTRIBUTES attributes_{};
};

// Another handle on the file refuses to share what the open asked for, or locks the range.
bool held_by_another_program(DWORD code) {
    // Any other failure, such as a missing file or denied access, does not count as in use.
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

common::Error in_use_error(const std::filesystem::path& path) {
    // Names only the file, not its full path.
    return common::Error(fmt::format("'{}' is in use by another program (is the game running?)",
                                     common::utf8_of(path.filename())));
}

}  // namespace

common::Status read_file_pieces(const std::filesystem::path& path,
                                const std::function<void(std::string_view piece)>& take) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return common::fail(windows::last_error());
    const OwnedHandle<> file(windows::as_native(handle));
    // A 64 KiB buffer on the stack, reused for each read: a piece is valid only during its take
    // call.
    char buffer[64 * 1024];
    while (true) {
        DWORD count = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &count, nullptr))
            return common::fail(windows::last_error());
        // A successful read of zero bytes marks the end of the file.
        if (count == 0) break;
        take(std::string_view(buffer, count));
    }
    return {};
}

common::Status read_file_range(const std::filesystem::path& path, std::uint64_t first, std::uint64_t count,
                               const std::function<void(std::string_view piece)>& take) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return common::fail(windows::last_error());
    const OwnedHandle<> file(windows::as_native(handle));
    LARGE_INTEGER position{};
    // Seeking past the end succeeds; the shortfall then shows as the end-of-range error below.
    position.QuadPart = static_cast<LONGLONG>(first);
    if (!::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN))
        return common::fail(windows::last_error());
    char buffer[64 * 1024];
    while (count > 0) {
        // Never asks for more than remains, so take sees exactly count bytes in all; e.g. count
        // 100000 reads 65536, then 34464.
        const auto wanted = static_cast<DWORD>(std::min<std::uint64_t>(count, sizeof buffer));
        DWORD read = 0;
        if (!::ReadFile(handle, buffer, wanted, &read, nullptr)) return common::fail(windows::last_error());
        // A file shorter than first + count fails here, after take has already received the
        // earlier pieces.
        if (read == 0) return common::fail("The file ended before the range to read");
        take(std::string_view(buffer, read));
        count -= read;
    }
    return {};
}

common::Result<std::string> read_file(const std::filesystem::path& path) {
    std::string content;
    auto read = read_file_pieces(path, [&content](std::string_view piece) { content.append(piece); });
    // On error the partial content is dropped.
    if (!read) return common::fail(std::move(read.error()));
    return content;
}

common::Result<WritableFile> WritableFile::create(const std::filesystem::path& path) {
    // CREATE_ALWAYS truncates an existing file to empty, or creates a new one.
    return open_for_writing(path, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL).map([](NativeHandle handle) {
        return WritableFile(handle);
    });
}

common::Result<WritableFile> WritableFile::open_at_end(const std::filesystem::path& path) {
    const auto handle = TRY(open_for_writing(path, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    WritableFile file(handle);
    // Seeks to the end once; later writes continue from there, since the handle is not opened for
    // appending.
    if (!::SetFilePointerEx(as_handle(file.handle_), LARGE_INTEGER{}, nullptr, FILE_END))
        return common::fail(windows::last_error());
    return file;
}

common::Result<WritableFile> WritableFile::create_private(const std::filesystem::path& path) {
    // The descriptor must outlive the open call, so security is held until the return.
    auto security = TRY(OwnerOnlySecurity::make());
    // CREATE_NEW fails when the name exists, so the owner-only rights go only onto a file this
    // call made.
    return open_for_writing(path, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, security->attributes())
        .map([](NativeHandle handle) { return WritableFile(handle); });
}

common::Result<WritableFile> WritableFile::create_replacing(const std::filesystem::path& path) {
    // A missing file is fine; any other failure to delete stops before creation.
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return common::fail(windows::last_error());
    // Exclusive creation fails rather than use a name planted again after the deletion.
    return open_for_writing(path, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT)
        .map([](NativeHandle handle) { return WritableFile(handle); });
}

common::Status WritableFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so bytes go out in pieces of at most 1 GiB (2^30); a
        // short write loops on the remainder.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD count = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data(), piece, &count, nullptr))
            return common::fail(windows::last_error());
        bytes.remove_prefix(count);
    }
    return {};
}

common::Status WritableFile::sync() {
    // Asks the system to write its buffered data for this file out to the device.
    if (!::FlushFileBuffers(as_handle(handle_))) return common::fail(windows::last_error());
    return {};
}

common::Status check_not_in_use(const std::filesystem::path& path, FileChange change) {
    // The access the change needs, shared with everyone: only what other handles refuse can fail it.
    const DWORD access = change == FileChange::Rewrite ? GENERIC_READ | GENERIC_WRITE : DELETE;
    HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return {};
    }
    if (held_by_another_program(::GetLastError())) return common::fail(in_use_error(path));
    // Other failures, such as a missing file, are not treated as in use and pass.
    return {};
}

common::Result<UnchangingFile> UnchangingFile::open(const std::filesystem::path& path) {
    // Shared for reading only: the open fails while a writer has the file, and no one can open it for
    // writing or deletion (nor rename it) while this handle lives. Programs started from it only read it.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return common::fail(windows::last_error());
    return UnchangingFile(windows::as_native(handle));
}

}  // namespace halvern::platform
