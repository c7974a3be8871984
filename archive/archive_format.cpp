#include "archive/archive_format.hpp"

#include <algorithm>
#include <string_view>

#include "archive/grf/grf_header.hpp"
#include "archive/thor/thor_format.hpp"

namespace archive {

ArchiveResult<std::optional<ArchiveFormat>> detect_archive_format(InputFile& file) {
    // Enough for a GRF header, whose version field may tell it apart when its signature does not.
    Bytes start(std::max(thor::kSignature.size(), grf::kHeaderSize));
    start.resize(TRY(file.read_at_most(0, start)));
    if (thor::has_thor_signature({reinterpret_cast<const char*>(start.data()), start.size()})) {
        return ArchiveFormat::Thor;
    }
    if (grf::begins_as_grf(start)) return ArchiveFormat::Grf;
    return std::nullopt;
}

}  // namespace archive
