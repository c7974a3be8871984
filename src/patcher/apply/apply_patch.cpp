#include "src/patcher/apply/apply_patch.hpp"

#include <fmt/format.h>

#include <zlib.h>

#include <algorithm>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "archive/entry_name.hpp"
#include "archive/grf/builder.hpp"
#include "archive/grf/grf_archive.hpp"
#include "archive/grf/version_limit.hpp"
#include "archive/thor/thor_format.hpp"
#include "archive/windows1252.hpp"
#include "src/common/archive_error.hpp"
#include "src/common/byte_size.hpp"
#include "src/common/ignore.hpp"
#include "src/common/utf8_path.hpp"
#include "src/patcher/apply/game_path.hpp"
#include "src/patcher/apply/partial_output.hpp"
#include "src/platform/file.hpp"
#include "src/platform/storage_sync.hpp"

namespace halvern::patcher {

namespace fs = std::filesystem;
using archive::grf::GrfArchive;
using archive::grf::GrfArchiveBuilder;
using archive::grf::GrfFormat;
using archive::thor::ThorArchive;
using archive::thor::ThorFileEntry;
using common::lift;

namespace {

auto system_failure(const std::error_code& code) { return common::fail(common::system_error(code)); }

// Adds "<what> '<path>'" to a failure, so that every file error names its file.
common::Status naming(const fs::path& path, std::string_view what, common::Status status) {
    return common::with_context(std::move(status), fmt::format("{} '{}'", what, common::utf8_of(path)));
}

common::Status require_folder(const fs::path& folder) {
    std::error_code code;
    if (fs::is_directory(folder, code)) return {};
    if (!code) code = std::make_error_code(std::errc::not_a_directory);
    return naming(folder, "Failed to open the game folder", system_failure(code));
}

// The builder makes the archive durable through this before and after it writes the header.
archive::grf::StorageSync storage_sync_of(const fs::path& path, const Durability& durability) {
    return [path, durability] { return durability.sync_file(path); };
}

// The outcome of syncing `path`, naming it on failure.
common::Status synced(const fs::path& path, const std::error_code& code) {
    if (code)
        return common::fail(
            common::system_error(code).context(fmt::format("Failed to sync '{}'", common::utf8_of(path))));
    return {};
}

// A rename before anything is written is durable once its entry is; a failure leaves it to the system's
// own pace.
void sync_entry_of(const fs::path& path, const Durability& durability) {
    common::ignore(durability.sync_entry(path), "the rename becomes durable at the system's own pace");
}

// Room that a patch must leave on its disk beyond what it writes: for the file system's own records (folders,
// file records, table growth beyond the estimates below) and for the system and the game, which go on
// writing logs, settings and screenshots. A patch that would fill the disk to its last bytes is refused
// rather than leave the player with a game or system that fails afterwards.
constexpr std::uint64_t kSpareRoom = 64ull << 20;
// A file takes whole clusters; 4 KiB is the cluster of NTFS and ext4 by default.
constexpr std::uint64_t kClusterSize = 4096;
// A GRF table record besides its name: the name's zero byte, three lengths, the flags and the offset, which
// takes 8 bytes in version 0x300 and 4 in 0x200.
constexpr std::uint64_t kGrfRecordOverhead = 22;
// In front of the compressed table: its two lengths, and in version 0x300 one more field.
constexpr std::uint64_t kTableFramingBound = 12;

std::uint64_t in_clusters(std::uint64_t bytes) {
    return (bytes + kClusterSize - 1) / kClusterSize * kClusterSize;
}

// Refuses writing `needed` bytes, plus the spare room, into `folder` when its disk has less free space.
common::Status require_free_space(const fs::path& folder, std::uint64_t needed, const FreeSpace& free_space) {
    const fs::path queried = folder.empty() ? fs::path(".") : folder;
    auto available = free_space(queried);
    if (!available) {
        return naming(queried, "Failed to read the free space on the disk of",
                      common::fail(std::move(available.error())));
    }
    const std::uint64_t wanted = needed + kSpareRoom;
    if (wanted <= *available) return {};
    std::string wanted_text = common::human_size(wanted);
    std::string available_text = common::human_size(*available);
    // Rounded alike, the two would read as if the patch fitted.
    if (wanted_text == available_text) {
        wanted_text = fmt::format("{} B", wanted);
        available_text = fmt::format("{} B", *available);
    }
    return common::fail(fmt::format("Not enough free space on the disk of '{}': {} needed, {} free",
                                    common::utf8_of(queried), wanted_text, available_text));
}

// The patch's entries that are applied, "data.integrity" left out, by ascending offset: removed entries
// (offset 0) come first.
std::vector<ThorFileEntry> entries_to_apply(const ThorArchive& patch) {
    std::vector<ThorFileEntry> entries;
    for (const auto& [name, entry] : patch.entries()) {
        if (name != archive::thor::kIntegrityEntryName) entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ThorFileEntry& a, const ThorFileEntry& b) { return a.offset < b.offset; });
    return entries;
}

// Before a rebuild, a backup beside the archive is what an interrupted rebuild left. The archive's
// header is written last, so an archive that opens is complete and the backup is stale. Otherwise the
// backup holds the player's archive and goes back in place, but only when it is one: any other file is
// left alone, with the archive, for the player to look at.
common::Status recover_interrupted_rebuild(const fs::path& grf_path, const Durability& durability) {
    const fs::path backup = backup_path_of(grf_path);
    std::error_code code;
    if (!fs::exists(backup, code)) return {};
    if (GrfArchive::open(grf_path)) {
        if (fs::remove(backup, code); code) return system_failure(code);
        return {};
    }
    if (!GrfArchive::open(backup)) {
        return common::fail(fmt::format(
            "Neither '{}' nor its backup '{}' is a GRF archive that opens; both are left as they are",
            common::utf8_of(grf_path), common::utf8_of(backup)));
    }
    if (fs::rename(backup, grf_path, code); code) return system_failure(code);
    sync_entry_of(grf_path, durability);
    return {};
}

// Written beside the archive's path and renamed onto it once complete: an archive left without its header
// would not open, and every later update would fail on it. The new file's entry is made durable too, so the
// archive cannot vanish after a power cut.
common::Status create_empty_archive(const fs::path& grf_path, const Durability& durability) {
    TRY(write_output(grf_path, [&](const fs::path& partial) -> common::Status {
        auto file = TRY(lift(archive::OutputFile::create(partial, *durability.files)));
        auto builder =
            TRY(lift(GrfArchiveBuilder::create(std::move(file), storage_sync_of(partial, durability))));
        return lift(builder.finish());
    }));
    return synced(grf_path, durability.sync_entry(grf_path));
}

// What merging a patch adds to an archive, whichever way: the stored bytes of its entries, copied as they
// are, and their records in the new table. Entries that share one stored stream are copied once each.
struct AddedSize {
    std::uint64_t stored = 0;
    std::uint64_t records = 0;

    std::uint64_t total() const { return stored + records; }
};

// What the patch adds; nothing when there is none, as for a repack or a conversion.
AddedSize added_by(const ThorArchive* patch) {
    AddedSize added;
    if (!patch) return added;
    for (const auto& entry : entries_to_apply(*patch)) {
        if (entry.is_removed) continue;
        added.stored += entry.size_compressed;
        added.records += entry.relative_path.size() + kGrfRecordOverhead;
    }
    return added;
}

// The most bytes a table of `length` bytes takes in the archive, compressed at any level, by zlib's own
// bound. zlib takes 32-bit lengths on Windows; a table too large for them is refused by the builder.
std::uint64_t table_block_bound(std::uint64_t length) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max() / 2;
    return kTableFramingBound + compressBound(static_cast<uLong>(std::min(length, kLargest)));
}

// Refuses an archive of `version` that would end past what the version can address, in the archive's
// words, before anything is written.
common::Status require_within_limit(const fs::path& grf_path, std::uint32_t version, std::uint64_t end) {
    if (archive::grf::require_within_version_limit(version, end)) return {};
    return common::fail(archive::grf::version_limit_message(common::utf8_of(grf_path)));
}

// An archive result as the launcher's; the builder's own check against the version's limit is said in the
// archive's words, as the checks before writing say it.
common::Status lift_naming(const fs::path& grf_path, archive::ArchiveResult<void> result) {
    if (!result && result.error().is<archive::VersionLimitError>())
        return common::fail(archive::grf::version_limit_message(common::utf8_of(grf_path)));
    return lift(std::move(result));
}

// A patch's entry replaces every entry of the same name for the game; its stored bytes are a zlib stream
// as a GRF entry's are, so they are copied as they are.
archive::ArchiveResult<void> import_patch_entry(GrfArchiveBuilder& builder, ThorArchive& patch,
                                                const ThorFileEntry& entry) {
    return builder.import_stored(entry.relative_path, patch.stored_bytes(entry), entry.size,
                                 entry.size_compressed, archive::grf::NameMatch::SameEntry);
}

// Stores every applied entry of the patch, removals included, then finishes the builder. The first failure
// ends it unfinished: the header on disk still points at the table it had, so the archive reads as it did
// rather than half patched.
common::Status store_patch_entries(const fs::path& grf_path, GrfArchiveBuilder& builder, ThorArchive& patch) {
    for (const auto& entry : entries_to_apply(patch)) {
        if (entry.is_removed) {
            common::ignore(lift(builder.remove_entry(entry.relative_path)), "the entry stays in the archive");
            continue;
        }
        TRY(lift_naming(grf_path, import_patch_entry(builder, patch, entry)));
    }
    return lift_naming(grf_path, builder.finish());
}

// The furthest an in-place update can make the archive end: the patch's bytes and the new table, which
// holds the old table's records and the patch's, past the file's end. The bound is conservative: what fits
// in the holes of replaced entries does not grow the file, so an update that would have fitted may be
// refused when the archive is within a patch's size of its version's limit.
std::uint64_t in_place_end_bound(const GrfArchive& archive, std::uint64_t file_size, const AddedSize& added) {
    const std::uint64_t old_records = archive.table_sizes() ? archive.table_sizes()->uncompressed : 0;
    return file_size + added.stored + table_block_bound(old_records + added.records);
}

// An in-place update keeps every byte the archive's header still points at until it is done: the file
// grows by the patch's entries and a new table, which holds the old table's records and the patch's.
common::Status update_in_place(const fs::path& grf_path, ThorArchive& patch, const Durability& durability,
                               const FreeSpace& free_space) {
    auto opened = TRY(lift(GrfArchive::open(grf_path)));
    const AddedSize added = added_by(&patch);
    std::error_code code;
    const std::uintmax_t file_size = fs::file_size(grf_path, code);
    if (code) return system_failure(code);
    TRY(require_within_limit(grf_path, opened.version(), in_place_end_bound(opened, file_size, added)));
    const std::uint64_t old_table = opened.table_sizes() ? opened.table_sizes()->compressed : 0;
    TRY(require_free_space(grf_path.parent_path(), added.total() + old_table, free_space));
    auto file = TRY(lift(archive::OutputFile::open_existing(grf_path, *durability.files)));
    auto builder = TRY(lift(GrfArchiveBuilder::from_archive(std::move(opened), std::move(file),
                                                            storage_sync_of(grf_path, durability))));
    return store_patch_entries(grf_path, builder, patch);
}

// The names the patch removes or replaces in a rebuild, as an archive's table stores them. Names that
// differ only in ASCII letter case are the same entry for the game, so they match here too; a name that
// no table can store names no entry of the archive.
std::set<std::string, archive::EntryNameLess> names_patched(const ThorArchive* patch) {
    std::set<std::string, archive::EntryNameLess> names;
    if (!patch) return names;
    for (const auto& [name, entry] : patch->entries()) {
        if (!entry.is_removed && name == archive::thor::kIntegrityEntryName) continue;
        if (auto stored_name = archive::encode_windows1252(name)) names.insert(std::move(*stored_name));
    }
    return names;
}

// Runs platform::forget_cached_pages on another thread until the result is dropped; when no thread can be
// started, not at all, since it is only a hint.
std::future<void> forget_cached_pages_meanwhile(const fs::path& file) {
    try {
        return std::async(std::launch::async, [file] { platform::forget_cached_pages(file); });
    } catch (const std::system_error&) {
        return {};
    }
}

// Writes a new archive at grf_path from the backup's entries (less those the patch removes or
// replaces), copied with their records as they were, and the patch's entries when there is a patch, in
// `format`.
common::Status build_from_backup(const fs::path& grf_path, GrfArchive backup, const fs::path& backup_path,
                                 ThorArchive* patch, const GrfFormat& format, const Durability& durability) {
    auto file = TRY(lift(archive::OutputFile::create(grf_path, *durability.files)));
    auto builder =
        TRY(lift(GrfArchiveBuilder::create(std::move(file), storage_sync_of(grf_path, durability), format)));

    const auto patched = names_patched(patch);
    // After a failure the caller removes the partial archive.
    TRY(lift_naming(grf_path, builder.import_grf_entries(std::move(backup),
                                                         [&](const archive::grf::GrfTableRecord& record) {
                                                             return patched.contains(record.encoded_name);
                                                         })));
    // The backup is read whole now and goes once the new archive is durable. Its cached pages are dropped
    // meanwhile, on the other core, while the new archive's sync waits for storage: deleting a cached
    // archive of gigabytes otherwise takes as long as a good part of its copy.
    const auto forgotten = forget_cached_pages_meanwhile(backup_path);
    return patch ? store_patch_entries(grf_path, builder, *patch) : lift_naming(grf_path, builder.finish());
}

// After a failed rebuild the partial archive goes and the backup takes its place again. The failure to
// report: when the backup cannot go back, it says where the player's archive now is, beside why the
// rebuild failed.
common::Error put_backup_back(const fs::path& grf_path, const fs::path& backup_path, common::Error failure,
                              const Durability& durability) {
    std::error_code code;
    fs::remove(grf_path, code);
    common::ignore(code, "the backup is renamed over the partial archive");
    if (fs::rename(backup_path, grf_path, code); code) {
        return std::move(failure).context(fmt::format(
            "The archive is left as its backup '{}': putting it back as '{}' failed ({}) after the rebuild "
            "failed",
            common::utf8_of(backup_path), common::utf8_of(grf_path), code.message()));
    }
    sync_entry_of(grf_path, durability);
    return failure;
}

// The furthest a rewrite can make the archive end: every entry's stored bytes back to back after the
// header, those the patch adds, and a table of all their records. Replaced entries still count.
std::uint64_t rewritten_end_bound(const GrfArchive& archive, const AddedSize& added) {
    std::uint64_t stored = archive::grf::kHeaderSize + added.stored;
    std::uint64_t records = added.records;
    archive.entries().for_each_record([&](std::size_t, const archive::grf::GrfTableRecord& record) {
        stored += record.size_compressed_aligned;
        records += record.encoded_name.size() + kGrfRecordOverhead;
    });
    return stored + table_block_bound(records);
}

// Checks before a rewrite touches the archive that it can be rewritten in `version` (its own when none)
// with what is added; gives the format it takes.
common::Result<GrfFormat> rewritten_format(const fs::path& grf_path, const GrfArchive& archive,
                                           std::optional<std::uint32_t> version, const AddedSize& added) {
    if (!archive.lists_entries()) {
        return common::fail(common::archive_error(
            archive::SerializationError{"a 1.x archive cannot be rebuilt, its entries cannot be listed"}));
    }
    const GrfFormat format = archive.format().converted_to(version.value_or(archive.version()));
    TRY(require_within_limit(grf_path, format.version, rewritten_end_bound(archive, added)));
    return format;
}

// The archive moves to its backup and is written anew, with the patch's entries when there is a patch. A
// failure removes the partial archive and puts the backup back, so the player keeps the archive they had;
// the backup is deleted only once the new archive is durable, and its entry is synced after that, so that
// the new archive's name is durable. The new archive holds at most the old one's bytes and the patch's,
// and the old one stays on disk as the backup until the new one is complete. The archive is read once:
// its file is closed while it moves, and read on as the backup.
common::Result<RewrittenSizes> rewrite(const fs::path& grf_path, ThorArchive* patch,
                                       std::optional<std::uint32_t> version, const Durability& durability,
                                       const FreeSpace& free_space) {
    const fs::path backup_path = backup_path_of(grf_path);
    const AddedSize added = added_by(patch);
    auto archive = TRY(lift(GrfArchive::open(grf_path)));
    const GrfFormat format = TRY(rewritten_format(grf_path, archive, version, added));
    std::error_code code;
    const std::uintmax_t old_size = fs::file_size(grf_path, code);
    if (code) return system_failure(code);
    TRY(require_free_space(grf_path.parent_path(), added.total() + old_size, free_space));
    archive.close_file();
    if (fs::rename(grf_path, backup_path, code); code) return system_failure(code);
    sync_entry_of(grf_path, durability);

    auto built = lift(archive.reopen_at(backup_path)).and_then([&] {
        return build_from_backup(grf_path, std::move(archive), backup_path, patch, format, durability);
    });
    if (!built)
        return common::fail(put_backup_back(grf_path, backup_path, std::move(built.error()), durability));
    if (fs::remove(backup_path, code); code) return system_failure(code);
    TRY(synced(grf_path, durability.sync_entry(grf_path)));
    const std::uintmax_t new_size = fs::file_size(grf_path, code);
    if (code) return system_failure(code);
    return RewrittenSizes{old_size, new_size};
}

// The entries that writing or removing `target` creates or changes: the target's own, and that of every
// folder below the game folder on the way to it.
void add_entries_on_the_way(const fs::path& game_folder, const fs::path& target,
                            std::set<fs::path>& entries) {
    entries.insert(target);
    fs::path folder = game_folder;
    for (const auto& piece : target.lexically_relative(game_folder).parent_path())
        entries.insert(folder /= piece);
}

// The folders that writing a patch's files creates below the game folder. Unless kept, the ones still
// empty are removed again, so that a patch that fails leaves no empty folders behind.
class CreatedFolders {
public:
    explicit CreatedFolders(fs::path game_folder) : game_folder_(std::move(game_folder)) {}
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    ~CreatedFolders() {
        // A folder that is not empty stays.
        std::error_code code;
        for (auto folder = created_.rbegin(); folder != created_.rend(); ++folder) fs::remove(*folder, code);
    }

    common::Status create_parents_of(const fs::path& target) {
        fs::path folder = game_folder_;
        std::error_code code;
        for (const auto& piece : target.lexically_relative(game_folder_).parent_path()) {
            folder /= piece;
            if (fs::create_directory(folder, code)) created_.push_back(folder);
            if (code) return naming(folder, "Failed to create the folder", system_failure(code));
        }
        return {};
    }

    void keep() { created_.clear(); }

private:
    fs::path game_folder_;
    std::vector<fs::path> created_;  // outermost first
};

// A file already gone is fine; any other failure to remove it fails the patch.
common::Status remove_loose_file(const fs::path& path) {
    std::error_code code;
    if (fs::remove(path, code); !code || code == std::errc::no_such_file_or_directory) return {};
    return naming(path, "Failed to remove", system_failure(code));
}

// Where the new file of the running launcher is written whole before it takes the launcher's name.
fs::path staged_launcher_path(const fs::path& executable) {
    fs::path staged = executable;
    staged += ".new";
    return staged;
}

common::Status write_loose_files(const fs::path& game_folder, ThorArchive& patch,
                                 const Durability& durability, const FreeSpace& free_space,
                                 RunningLauncher* launcher) {
    struct Target {
        ThorFileEntry entry;
        fs::path path;
        // Where its bytes are written: the target itself, renamed over what was there, unless the target is
        // the running launcher, which cannot be replaced that way on Windows.
        fs::path written;
    };
    // Every name is checked before anything is written.
    std::vector<Target> targets;
    const Target* new_launcher = nullptr;
    for (const auto& entry : entries_to_apply(patch)) {
        auto path = TRY(path_inside_game_folder(game_folder, entry.relative_path));
        const bool replaces_launcher = !entry.is_removed && launcher && launcher->is_running_file(path);
        auto written = replaces_launcher ? staged_launcher_path(path) : path;
        targets.push_back({entry, std::move(path), std::move(written)});
    }
    for (const auto& target : targets) {
        if (target.written != target.path) new_launcher = &target;
    }
    // Each file is written whole beside its target before it replaces it: what it replaces frees its space
    // only afterwards, so it is not counted.
    std::uint64_t unpacked = 0;
    for (const auto& target : targets) {
        if (!target.entry.is_removed) unpacked += in_clusters(target.entry.size);
    }
    TRY(require_free_space(game_folder, unpacked, free_space));
    std::set<fs::path> entries;
    for (const auto& target : targets) {
        add_entries_on_the_way(game_folder, target.path, entries);
        if (target.entry.is_removed) TRY(remove_loose_file(target.path));
    }
    CreatedFolders created(game_folder);
    for (const auto& target : targets) {
        if (target.entry.is_removed) continue;
        if (auto made = created.create_parents_of(target.path); !made) return made;
        if (auto extracted =
                lift(patch.extract_file(target.entry.relative_path, target.written, *durability.files));
            !extracted)
            return naming(target.path, "Failed to write", std::move(extracted));
    }
    created.keep();
    // Each file is renamed into place whole; its bytes, then the entries, are made durable.
    for (const auto& target : targets) {
        if (target.entry.is_removed) continue;
        TRY(synced(target.written, durability.sync_file(target.written)));
    }
    // The launcher's new file, durable now, takes the running file's name, which moves aside.
    if (new_launcher) {
        TRY(naming(new_launcher->path, "Failed to replace the running launcher",
                   launcher->replace_with(new_launcher->written)));
    }
    for (const auto& entry : entries) {
        TRY(synced(entry, durability.sync_entry(entry)));
    }
    return {};
}

common::Result<fs::path> target_archive_path(const fs::path& game_folder, const ThorArchive& patch,
                                             const std::string& default_grf_name) {
    if (patch.target_grf_name().empty()) return game_folder / common::path_from_utf8(default_grf_name);
    return path_inside_game_folder(game_folder, patch.target_grf_name());
}

}  // namespace

fs::path backup_path_of(const fs::path& grf_path) { return fs::path(grf_path).replace_extension("grf.bak"); }

common::Status merge_into_grf(const fs::path& grf_path, ThorArchive& patch, bool in_place, bool create_grf,
                              const Durability& durability, const FreeSpace& free_space) {
    // An archive the game holds open is left alone, whichever way it would be changed.
    TRY(platform::check_not_in_use(grf_path,
                                   in_place ? platform::FileChange::Rewrite : platform::FileChange::Rename));
    if (!in_place) {
        TRY(recover_interrupted_rebuild(grf_path, durability));
    }
    std::error_code code;
    const bool present = fs::exists(grf_path, code) && !code;
    if (!present && !create_grf) {
        return common::fail(
            fmt::format("'{}' does not exist and creating it is off", common::utf8_of(grf_path.filename())));
    }
    if (!present) {
        // Checked before the new archive is written too; the update below checks again what it needs.
        TRY(require_free_space(grf_path.parent_path(), added_by(&patch).total(), free_space));
        TRY(create_empty_archive(grf_path, durability));
    }
    if (in_place) return update_in_place(grf_path, patch, durability, free_space);
    TRY(rewrite(grf_path, &patch, std::nullopt, durability, free_space));
    return {};
}

common::Result<RewrittenSizes> rewrite_grf(const fs::path& grf_path, std::optional<std::uint32_t> version,
                                           const Durability& durability, const FreeSpace& free_space) {
    TRY(platform::check_not_in_use(grf_path, platform::FileChange::Rename));
    TRY(recover_interrupted_rebuild(grf_path, durability));
    return rewrite(grf_path, nullptr, version, durability, free_space);
}

common::Status apply_patch(const fs::path& game_folder, const fs::path& patch_path,
                           const ApplyOptions& options, const Durability& durability,
                           const FreeSpace& free_space) {
    TRY(require_folder(game_folder));
    auto patch = lift(ThorArchive::open(patch_path));
    if (!patch) return naming(patch_path, "Failed to open the patch", common::fail(std::move(patch.error())));
    if (!patch->use_grf_merging())
        return write_loose_files(game_folder, *patch, durability, free_space, options.launcher);
    return target_archive_path(game_folder, *patch, options.default_grf_name)
        .and_then([&](const fs::path& grf_path) {
            return naming(grf_path, "Failed to merge the patch into",
                          merge_into_grf(grf_path, *patch, options.in_place, options.create_grf, durability,
                                         free_space));
        });
}

}  // namespace halvern::patcher
