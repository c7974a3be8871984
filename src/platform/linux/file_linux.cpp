/*
 * Implements the file functions on POSIX descriptors. Reads pass through a 64 KiB stack buffer,
 * and each piece goes to the callback as it arrives. Writes loop until every byte is taken. Every
 * open sets O_CLOEXEC, so programs started later inherit none of these descriptors. read_file
 * builds on read_file_pieces, and the WritableFile constructors differ only in open flags and
 * mode. The in-use check always passes, and UnchangingFile only keeps a read descriptor open,
 * since Linux has no sharing locks.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "src/platform/file.hpp"
#include "src/platform/linux/descriptor_linux.hpp"

namespace halvern::platform {
namespace {

common::Error last_error() { return common::system_error(std::error_code(errno, std::system_category())); }

}  // namespace

common::Status read_file_pieces(const std::filesystem::path& path,
                                const std::function<void(std::string_view piece)>& take) {
    const OwnedHandle<> file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return common::fail(last_error());
    char buffer[64 * 1024];
    while (true) {
        ssize_t count = ::read(descriptor_of(file), buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried; a count of 0 is the end of the file.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return common::fail(last_error());
        if (count == 0) break;
        take(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
    return {};
}

common::Status read_file_range(const std::filesystem::path& path, std::uint64_t first, std::uint64_t count,
                               const std::function<void(std::string_view piece)>& take) {
    const OwnedHandle<> file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return common::fail(last_error());
    char buffer[64 * 1024];
    while (count > 0) {
        // pread at an explicit offset leaves the descriptor's position alone. A short read just
        // advances first and shrinks count: for a count of 100000, the loop asks for 65536 bytes,
        // then 34464.
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof buffer));
        ssize_t read = ::pread(descriptor_of(file), buffer, wanted, static_cast<off_t>(first));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return common::fail(last_error());
        // A zero read while count is still above 0 means the file is shorter than first plus
        // count.
        if (read == 0) return common::fail("The file ended before the range to read");
        take(std::string_view(buffer, static_cast<std::size_t>(read)));
        first += static_cast<std::uint64_t>(read);
        count -= static_cast<std::uint64_t>(read);
    }
    return {};
}

common::Result<std::string> read_file(const std::filesystem::path& path) {
    std::string content;
    TRY(read_file_pieces(path, [&content](std::string_view piece) { content.append(piece); }));
    return content;
}

common::Result<WritableFile> WritableFile::create(const std::filesystem::path& path) {
    // Mode 0666 is narrowed by the process umask, as for any created file.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return common::fail(last_error());
    return WritableFile(descriptor);
}

common::Result<WritableFile> WritableFile::open_at_end(const std::filesystem::path& path) {
    // O_APPEND puts every write at the current end, even when the file has grown since the open.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) return common::fail(last_error());
    return WritableFile(descriptor);
}

common::Result<WritableFile> WritableFile::create_private(const std::filesystem::path& path) {
    // O_EXCL also refuses a link of that name, so the secret never lands in a file someone else chose.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return common::fail(last_error());
    return WritableFile(descriptor);
}

common::Result<WritableFile> WritableFile::create_replacing(const std::filesystem::path& path) {
    // A name that is already absent is fine; any other unlink failure is returned before anything
    // is created.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return common::fail(last_error());
    // Exclusive creation fails rather than follow a name planted again after the unlink.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (descriptor < 0) return common::fail(last_error());
    return WritableFile(descriptor);
}

common::Status WritableFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked, and the rest goes on the next turn: a 10-byte
        // write that is accepted as 6 goes on with the last 4.
        ssize_t count = ::write(descriptor_of(handle_), bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return common::fail(last_error());
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

common::Status WritableFile::sync() {
    // fsync returns only once the file's data and metadata have been handed to the storage device.
    if (::fsync(descriptor_of(handle_)) != 0) return common::fail(last_error());
    return {};
}

common::Status check_not_in_use(const std::filesystem::path&, FileChange) { return {}; }

common::Result<UnchangingFile> UnchangingFile::open(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return common::fail(last_error());
    return UnchangingFile(descriptor);
}

}  // namespace halvern::platform
