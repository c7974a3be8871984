#include "tools/patchtool/open_archive.hpp"

#include "archive/binary_file.hpp"
#include "tools/patchtool/command.hpp"

namespace patchtool {

namespace {

// Anything without the THOR signature is opened as a GRF archive, whose reader names what is wrong.
archive::ArchiveResult<bool> has_thor_signature(const std::filesystem::path& path) {
    auto file = archive::InputFile::open(path);
    if (!file) return archive::archive_failure(file.error());
    archive::Bytes start(archive::thor::kSignature.size());
    auto read = file->read_at_most(0, start);
    if (!read) return archive::archive_failure(read.error());
    return std::equal(start.begin(), start.end(), archive::thor::kSignature.begin(),
                      archive::thor::kSignature.end());
}

template <typename Archive>
halvern::common::Result<AnyArchive> opened(archive::ArchiveResult<Archive> result,
                                           const std::filesystem::path& path) {
    if (!result)
        return halvern::common::fail(archive_error(result.error(), "Failed to open " + quoted(path)));
    return AnyArchive(std::move(*result));
}

}  // namespace

std::string quoted(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return "'" + std::string(text.begin(), text.end()) + "'";
}

halvern::common::Result<AnyArchive> open_archive(const std::filesystem::path& path) {
    auto is_thor = has_thor_signature(path);
    if (!is_thor)
        return halvern::common::fail(archive_error(is_thor.error(), "Failed to open " + quoted(path)));
    if (*is_thor) return opened(archive::thor::ThorArchive::open(path), path);
    return opened(archive::grf::GrfArchive::open(path), path);
}

}  // namespace patchtool
