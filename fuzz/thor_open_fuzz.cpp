// Opens arbitrary bytes as a THOR archive and streams every entry's content: nothing may crash, no entry
// of an opened archive lies beyond the end of its bytes, and no content may reach the caller beyond its
// announced size.

#include <cstdint>
#include <cstdlib>

#include "archive/thor/thor_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive =
        archive::thor::ThorArchive::open(archive::InputFile::from_bytes(archive::Bytes(data, data + size)));
    if (!archive) return 0;
    for (const auto& [name, entry] : archive->entries()) {
        if (name != entry.relative_path) std::abort();
        if (entry.is_removed && (entry.offset != 0 || entry.size != 0 || entry.size_compressed != 0))
            std::abort();
        // An opened archive holds every byte it announces.
        if (entry.offset + entry.size_compressed > size) std::abort();
        std::uint64_t produced = 0;
        const archive::ByteSink counting =
            [&produced](std::span<const std::uint8_t> bytes) -> archive::ArchiveResult<void> {
            produced += bytes.size();
            return {};
        };
        const bool read = archive->stream_content(entry, counting).has_value();
        if (produced > entry.size || (read && produced != entry.size)) std::abort();
    }
    return 0;
}
