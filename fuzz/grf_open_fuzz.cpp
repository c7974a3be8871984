// Opens arbitrary bytes as a GRF archive of version 2.x or 0x300. Whatever opens must then survive an
// in-place update that adds one entry: the reopened archive keeps its format and every old entry where it
// was with its record as it was, and the new entry overlaps none of them nor the old table.

#include <cstdint>
#include <cstdlib>

#include "archive/grf/builder.hpp"
#include "archive/grf/file_table.hpp"
#include "archive/grf/grf_archive.hpp"

namespace {

using archive::grf::GrfArchive;
using archive::grf::GrfArchiveBuilder;
using archive::grf::GrfFileEntry;

// Updates are tried only on archives small enough to rewrite quickly.
constexpr std::uint64_t kUpdateLimit = 1 << 20;

std::uint64_t descriptor_size(const GrfArchive& archive) {
    return archive::grf::table_descriptor_size(archive.version());
}

std::uint64_t used_end(const GrfArchive& archive) {
    std::uint64_t end = archive.table_offset() + archive::grf::kHeaderSize + descriptor_size(archive) +
                        archive.table_sizes()->compressed;
    for (const auto& entry : archive.entries())
        end = std::max(end, entry.offset + entry.size_compressed_aligned);
    return end;
}

bool overlaps(std::uint64_t a, std::uint64_t a_length, std::uint64_t b, std::uint64_t b_length) {
    return a_length > 0 && b_length > 0 && a < b + b_length && b < a + a_length;
}

// `file` holds the bytes that `archive` was read from.
void check_update(archive::Bytes file, GrfArchive archive) {
    const std::vector<GrfFileEntry> old_entries(archive.entries().begin(), archive.entries().end());
    const archive::grf::GrfFormat old_format = archive.format();
    const std::uint64_t old_table = archive.table_offset() + archive::grf::kHeaderSize;
    // With either length 0 the reader stops at the descriptor, so only it is referenced.
    const auto sizes = *archive.table_sizes();
    const bool table_read = sizes.compressed != 0 && sizes.uncompressed != 0;
    const std::uint64_t old_table_length =
        descriptor_size(archive) + (table_read ? std::uint64_t{sizes.compressed} : 0);
    auto builder = GrfArchiveBuilder::from_archive(std::move(archive), archive::OutputFile::over_bytes(file));
    if (!builder) return;  // a malformed layout is refused before anything is written
    const std::uint8_t stored[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    if (!builder->import_raw("fuzz\\new", stored, 0, sizeof stored)) std::abort();
    if (!builder->finish()) return;  // e.g. a name that does not encode

    auto reopened = GrfArchive::open(archive::InputFile::from_bytes(file));
    if (!reopened || reopened->format() != old_format) std::abort();
    const auto added = reopened->get_entry("fuzz\\new");
    if (!added) std::abort();
    if (overlaps(added->offset, sizeof stored, old_table, old_table_length)) std::abort();
    for (const auto& old : old_entries) {
        const std::string& name = old.relative_path;
        if (overlaps(added->offset, sizeof stored, old.offset, old.size_compressed_aligned)) std::abort();
        if (name == "fuzz\\new") continue;
        const auto kept = reopened->get_entry(name);
        if (!kept || *kept != old) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const archive::Bytes file(data, data + size);
    auto archive = GrfArchive::open(archive::InputFile::from_bytes(file));
    if (archive && archive->table_sizes() && used_end(*archive) <= kUpdateLimit)
        check_update(file, std::move(*archive));
    return 0;
}
