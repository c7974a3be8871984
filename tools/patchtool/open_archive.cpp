#include "tools/patchtool/open_archive.hpp"

#include <algorithm>
#include <string_view>

#include "archive/binary_file.hpp"
#include "archive/grf/grf_header.hpp"
#include "archive/thor/thor_format.hpp"
#include "tools/patchtool/command.hpp"

namespace patchtool {

namespace {

enum class Format { Grf, Thor, Unknown };

bool starts_with(const archive::Bytes& start, std::string_view signature) {
    return start.size() >= signature.size() &&
           std::equal(
               signature.begin(), signature.end(), start.begin(),
               [](char expected, std::uint8_t byte) { return static_cast<std::uint8_t>(expected) == byte; });
}

// Told apart by the signature each format starts with.
archive::ArchiveResult<Format> format_of(const std::filesystem::path& path) {
    auto file = archive::InputFile::open(path);
    if (!file) return archive::archive_failure(file.error());
    archive::Bytes start(std::max(archive::thor::kSignature.size(), archive::grf::kSignature.size()));
    auto read = file->read_at_most(0, start);
    if (!read) return archive::archive_failure(read.error());
    start.resize(*read);
    if (starts_with(start, archive::thor::kSignature)) return Format::Thor;
    if (starts_with(start, archive::grf::kSignature)) return Format::Grf;
    return Format::Unknown;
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
    auto format = format_of(path);
    if (!format)
        return halvern::common::fail(archive_error(format.error(), "Failed to open " + quoted(path)));
    switch (*format) {
        case Format::Thor:
            return opened(archive::thor::ThorArchive::open(path), path);
        case Format::Grf:
            return opened(archive::grf::GrfArchive::open(path), path);
        case Format::Unknown:
            break;
    }
    return halvern::common::fail(
        halvern::common::Error("not a GRF or THOR archive").context("Failed to open " + quoted(path)));
}

}  // namespace patchtool
