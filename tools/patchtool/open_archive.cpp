/*
 * Opens archive files for the commands: detect opens the file and reads its format from the
 * signature, then the GRF or THOR library opens it, and each failure gets a context naming the
 * path. open_archive accepts either format, open_thor_patch and open_grf_archive demand one, and
 * refuse_grf_given_as_patch fails only for a file detected as GRF. Every GRF path refuses an
 * archive that does not list its entries.
 */
#include "tools/patchtool/open_archive.hpp"

#include "archive/archive_format.hpp"
#include "src/common/utf8_path.hpp"
#include "tools/patchtool/command.hpp"

namespace halvern::patchtool {

namespace {

using archive::ArchiveFormat;
using archive::grf::GrfArchive;
using archive::thor::ThorArchive;
using common::Error;
using common::Result;

std::string context_of(const std::filesystem::path& path) { return "Failed to open " + quoted(path); }

// The file opened with its format read from its signature.
struct DetectedFile {
    archive::InputFile file;
    ArchiveFormat format;
};

Result<DetectedFile> detect(const std::filesystem::path& path) {
    auto file = TRY(common::lift(archive::InputFile::open(path), context_of(path)));
    auto format = TRY(common::lift(archive::detect_archive_format(file), context_of(path)));
    // A file that opens but matches neither signature yields no format, which is an error here.
    if (!format) return common::fail(Error("not a GRF or THOR archive").context(context_of(path)));
    return DetectedFile{std::move(file), *format};
}

common::Status require_format(const std::filesystem::path& path, ArchiveFormat found,
                              ArchiveFormat expected) {
    if (found == expected) return {};
    // The message is chosen by the expected format alone: when THOR is expected the file is called
    // a GRF archive, and the reverse.
    return common::fail(quoted(path) + (expected == ArchiveFormat::Thor
                                            ? " is a GRF archive, not a THOR patch"
                                            : " is a THOR patch, not a GRF archive"));
}

template <typename Archive>
Result<Archive> opened(archive::ArchiveResult<Archive> result, const std::filesystem::path& path) {
    if (!result) return common::fail(archive_error(result.error(), context_of(path)));
    return std::move(*result);
}

Result<GrfArchive> listed_grf(archive::InputFile file, const std::filesystem::path& path) {
    auto grf = TRY(opened(GrfArchive::open(std::move(file)), path));
    // A GRF that does not list its entries (version 1.x) opens, but is refused here since every
    // command needs the entry list.
    if (!grf.lists_entries()) {
        return common::fail(
            Error("a version 1.x archive does not list its entries").context(context_of(path)));
    }
    return grf;
}

}  // namespace

std::string quoted(const std::filesystem::path& path) { return "'" + common::utf8_of(path) + "'"; }

Result<AnyArchive> open_archive(const std::filesystem::path& path) {
    auto detected = TRY(detect(path));
    if (detected.format == ArchiveFormat::Thor)
        return AnyArchive(TRY(opened(ThorArchive::open(std::move(detected.file)), path)));
    return AnyArchive(TRY(listed_grf(std::move(detected.file), path)));
}

Result<ThorArchive> open_thor_patch(const std::filesystem::path& path) {
    auto detected = TRY(detect(path));
    TRY(require_format(path, detected.format, ArchiveFormat::Thor));
    return opened(ThorArchive::open(std::move(detected.file)), path);
}

Result<GrfArchive> open_grf_archive(const std::filesystem::path& path) {
    auto detected = TRY(detect(path));
    TRY(require_format(path, detected.format, ArchiveFormat::Grf));
    return listed_grf(std::move(detected.file), path);
}

common::Status refuse_grf_given_as_patch(const std::filesystem::path& path) {
    const auto detected = detect(path);
    // An unreadable or unrecognised file is not refused here; only a detected GRF fails, leaving
    // other errors to whatever opens it as a patch.
    if (!detected) return {};
    return require_format(path, detected->format, ArchiveFormat::Thor);
}

}  // namespace halvern::patchtool
