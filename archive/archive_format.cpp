#include "archive/archive_format.hpp"

#include <string_view>

#include "archive/binary_file.hpp"
#include "archive/grf/grf_header.hpp"
#include "archive/thor/thor_format.hpp"

namespace archive {

ArchiveResult<std::optional<ArchiveFormat>> detect_archive_format(const std::filesystem::path& path) {
    auto file = TRY(InputFile::open(path));
    Bytes start(thor::kSignature.size());  // the longer of the two signatures
    auto read = TRY(file.read_at_most(0, start));
    start.resize(read);
    if (grf::has_grf_signature(start)) return ArchiveFormat::Grf;
    if (thor::has_thor_signature({reinterpret_cast<const char*>(start.data()), start.size()})) {
        return ArchiveFormat::Thor;
    }
    return std::nullopt;
}

}  // namespace archive
