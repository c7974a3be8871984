#include "tools/patchtool/open_archive.hpp"

#include "archive/archive_format.hpp"
#include "src/common/utf8_path.hpp"
#include "tools/patchtool/command.hpp"

namespace patchtool {

namespace {

template <typename Archive>
halvern::common::Result<AnyArchive> opened(archive::ArchiveResult<Archive> result,
                                           const std::filesystem::path& path) {
    if (!result)
        return halvern::common::fail(archive_error(result.error(), "Failed to open " + quoted(path)));
    return AnyArchive(std::move(*result));
}

}  // namespace

std::string quoted(const std::filesystem::path& path) { return "'" + halvern::common::utf8_of(path) + "'"; }

halvern::common::Result<AnyArchive> open_archive(const std::filesystem::path& path) {
    const std::string context = "Failed to open " + quoted(path);
    auto file = TRY(halvern::common::lift(archive::InputFile::open(path), context));
    auto format = TRY(halvern::common::lift(archive::detect_archive_format(file), context));
    if (!format)
        return halvern::common::fail(halvern::common::Error("not a GRF or THOR archive").context(context));
    if (*format == archive::ArchiveFormat::Thor)
        return opened(archive::thor::ThorArchive::open(std::move(file)), path);
    return opened(archive::grf::GrfArchive::open(std::move(file)), path);
}

}  // namespace patchtool
