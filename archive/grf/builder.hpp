#pragma once

// Writes GRF archives: a new one from scratch, or an existing one updated in place. Stored bytes are
// zlib streams already and are copied as they are, never recompressed.
//
// An in-place update never overwrites a byte that the header and table on disk still refer to: the old
// table and the old bytes of replaced or removed entries stay out of the free space until the next
// update, which seeds its free space from the new table. Data and the new table are written and made
// durable first, then the header in one write, so an interruption at any point leaves either the old or
// the new archive.
//
// Only finish() writes the table and the header. A builder dropped without it writes neither: an archive
// updated in place reads as it did before, and a new one has no valid header.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/archive_error.hpp"
#include "archive/binary_file.hpp"
#include "archive/entry_name.hpp"
#include "archive/grf/dyn_alloc.hpp"
#include "archive/grf/grf_archive.hpp"
#include "archive/grf/grf_format.hpp"

namespace archive::grf {

struct GrfBuilderEntry {
    std::uint64_t offset = 0;  // builder offset of the stored bytes
    std::uint32_t size = 0;    // uncompressed length
    std::uint32_t size_compressed = 0;
    std::uint32_t size_compressed_aligned = 0;  // the length of the stored bytes, the space they take
    std::uint8_t flags = 1;
    // Listed by the table the header on disk points at, so its bytes must survive until the new header.
    bool referenced_on_disk = false;

    friend bool operator==(const GrfBuilderEntry&, const GrfBuilderEntry&) = default;
};

// Which entries of a source archive a bulk copy leaves out, told by their records as stored.
using RecordFilter = std::function<bool(const GrfTableRecord&)>;

// Which entries a store replaces: the one of exactly its name, or, as a patch's changes do, every one of
// the same name for the game (ASCII letter case aside), the stored entry carrying the new spelling.
enum class NameMatch { Exact, SameEntry };

// Makes everything written to the archive file durable; an empty code means success. The archive library
// knows nothing of the platform, so the caller passes the platform's call in. Without one, finishing only
// hands the data to the operating system.
using StorageSync = std::function<std::error_code()>;

class GrfArchiveBuilder {
public:
    // A new archive of `format` (version 0x200 with the signature "Master of Magic", or 0x300) beginning
    // at the file's current position. A version 0x200 archive refuses to store data or its table past
    // 4 GiB with a VersionLimitError, before writing them.
    static ArchiveResult<GrfArchiveBuilder> create(OutputFile file, StorageSync sync = {},
                                                   GrfFormat format = {});
    // Updates `archive` in place through `file`, the same file opened anew for writing, keeping its format.
    // The reader is consumed, which closes its own handle. Entries left untouched keep their records as
    // they were (flags, compressed and aligned lengths), which the game relies on. A 1.x archive is
    // refused before anything is written, since its entries cannot be listed and would count as free space.
    static ArchiveResult<GrfArchiveBuilder> from_archive(GrfArchive archive, OutputFile file,
                                                         StorageSync sync = {});

    // The imports below record flags 1 and the stored length as both compressed lengths, unless they say
    // otherwise. They replace the entry of exactly the same name, or with NameMatch::SameEntry every entry
    // of the same name for the game.

    // Stores `stored` (already compressed, exactly size_compressed bytes) under `name`.
    ArchiveResult<void> import_raw(const std::string& name, std::span<const std::uint8_t> stored,
                                   std::uint32_t size, std::uint32_t size_compressed);
    // Stores the size_compressed bytes that `source` yields under `name`, copied through a fixed buffer.
    // A source that ends first is an IoError and the entry is not recorded.
    ArchiveResult<void> import_stored(const std::string& name, const ByteSource& source, std::uint32_t size,
                                      std::uint32_t size_compressed, NameMatch match = NameMatch::Exact);
    // Copies an entry of another GRF archive, of any version, whole: its aligned length of stored bytes,
    // and its record as it was (flags, compressed and aligned lengths).
    ArchiveResult<void> import_grf_entry(GrfArchive& source, const GrfFileEntry& entry);
    // Copies every entry of `source` that `skip` does not name as import_grf_entry does, many at a time:
    // their stored bytes are read in the order they lie in, in large chunks, and written back to back in
    // chunks as large, so that a million small entries take a few hundred reads and writes. The source is
    // consumed: a builder that holds nothing yet takes its table over instead of recording each entry
    // anew. A failure records none of them.
    ArchiveResult<void> import_grf_entries(GrfArchive source, const RecordFilter& skip = {});

    // Removes every entry of the same name for the game, as a patch's removal does; nothing happens when
    // no entry has the name.
    ArchiveResult<void> remove_entry(const std::string& name);
    // Writes the file table and then the header, which completes the archive. Runs once: calling it again
    // fails, whatever the first call gave.
    [[nodiscard]] ArchiveResult<void> finish();

    // The entry recorded under exactly `name`.
    std::optional<GrfBuilderEntry> entry(std::string_view name) const;
    // How many entries the table will list.
    std::size_t entry_count() const { return entries_.size(); }

private:
    using StoredWriter = std::function<ArchiveResult<void>(std::uint64_t position)>;
    // An entry of a source archive in a bulk copy: where its stored bytes lie there and here.
    struct PendingCopy {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        std::uint32_t length = 0;
        std::uint32_t number = 0;  // of its record in the source
    };

    GrfArchiveBuilder(OutputFile file, StorageSync sync, std::uint64_t start, DynAlloc allocator,
                      const GrfFormat& format);

    // Writes the stored bytes through `write` at a place for record.size_compressed_aligned bytes.
    ArchiveResult<void> store(const std::string& name, GrfBuilderEntry record, NameMatch match,
                              const StoredWriter& write);
    ArchiveResult<void> copy_stored(const std::string& name, const ByteSource& source,
                                    const GrfBuilderEntry& record, NameMatch match);
    ArchiveResult<void> copy_through_buffer(const ByteSource& source, std::uint64_t length,
                                            std::uint64_t position);
    ArchiveResult<void> copy_together(GrfArchive& source, std::span<PendingCopy> chunk, Bytes& buffer);
    ArchiveResult<void> record_copies(const GrfEntryMap& source_entries, std::span<const PendingCopy> copies);
    ArchiveResult<std::uint64_t> place(std::string_view encoded_name, std::uint32_t length, NameMatch match);
    std::vector<std::size_t> numbers_matching(std::string_view encoded_name, NameMatch match) const;
    ArchiveResult<void> take_out(std::size_t number);
    void drop_listed(std::string_view encoded_name, NameMatch match);
    bool is_listed(std::size_t number) const { return number < listed_count_; }
    ArchiveResult<Bytes> file_table();
    ArchiveResult<void> make_durable();

    OutputFile file_;
    StorageSync sync_;
    std::uint64_t start_;
    DynAlloc allocator_;
    // The table's records: first those the table on disk listed when the update began (none for a new
    // archive), numbered below listed_count_, then those this builder stored. Replaced and removed ones
    // are taken out.
    GrfEntryMap entries_;
    std::size_t listed_count_ = 0;
    // Stored under a name that the table cannot hold, which fails finish().
    bool unencodable_name_stored_ = false;
    GrfFormat format_;
    bool finished_ = false;
};

// The bytes of an archive's file of `file_length` bytes that neither its header, nor an entry's stored
// bytes, nor its table use: the holes that updates in place leave, and whatever lies past the last of
// them. Counted over the same ranges an update in place keeps.
ArchiveResult<std::uint64_t> unused_bytes(const GrfArchive& archive, std::uint64_t file_length);

}  // namespace archive::grf
