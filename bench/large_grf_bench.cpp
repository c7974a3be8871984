// A player's archive of one million entries (about 15 MB of entry data and a file table of about 55 MB):
// opening it, and applying a one-entry and a 100-entry patch to it in place. The baseline, run first, is
// what any update must do at least: inflate the table and deflate it again with zlib at level 6. Each
// step reports its time as a multiple of the baseline's (x_baseline) and its peak memory beyond what the
// process held before it, in MiB and as a multiple of the uncompressed table (peak_x_table). Opening is
// also reported against inflating the table alone (x_inflate).
//
// Then archives of one million entries of 4000 and of 300 stored bytes each (about 4 GB and 360 MB):
// rebuilding each for a one-entry patch and repacking it, against copying its bytes
// into a new file and syncing it in the same round (x_copy), all three ending with the file synced to
// storage.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "archive/grf/builder.hpp"
#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_writer.hpp"
#include "archive/windows1252.hpp"
#include "archive/zlib_stream.hpp"
#include "bench/bench_support.hpp"
#include "bench/peak_memory.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "src/platform/storage_sync.hpp"

namespace {

namespace fs = std::filesystem;
using bench::checked;
using namespace archive;
using namespace archive::grf;
using namespace halvern;

constexpr int kEntries = 1'000'000;
constexpr int kFolders = 300;
constexpr int kIterations = 5;
constexpr const char* kGrfName = "data.grf";
// Stored lengths of the entries of the archives rebuilt: a game's, and the worst case.
constexpr std::uint32_t kGameEntryStoredSize = 4000;
constexpr std::uint32_t kSmallEntryStoredSize = 300;
constexpr int kRounds = 9;

const bench::BenchFolder& folder() {
    static const bench::BenchFolder instance;
    return instance;
}

// A few hundred folders, some named in a Korean code page as most of a real archive's are (each of
// those bytes decodes to one character of Windows-1252).
std::string folder_name(int index) {
    static const char* const words[] = {"effect",
                                        "monster",
                                        "item",
                                        "npc",
                                        "\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD",
                                        "\xB8\xCA",
                                        "sprite",
                                        "\xC0\xCC\xC6\xE5\xC6\xAE",
                                        "map",
                                        "palette"};
    return decode_windows1252(words[index % std::size(words)]) + "_" + std::to_string(index);
}

std::string entry_name(int index) {
    return "data\\texture\\" + folder_name(index % kFolders) + "\\tile_" + std::to_string(index) + ".bmp";
}

// The zlib stream of one small bitmap, stored under every name.
const Bytes& bitmap_content() {
    static const Bytes content = [] {
        Bytes bytes(32, 0x20);
        bytes[0] = 'B';
        bytes[1] = 'M';
        return bytes;
    }();
    return content;
}

const Bytes& stored_bitmap() {
    static const Bytes stored = checked(deflate_buffer(bitmap_content()), "deflate");
    return stored;
}

fs::path archive_of(const char* file_name, std::uint32_t version) {
    const fs::path grf = folder() / file_name;
    auto builder = checked(GrfArchiveBuilder::create(checked(OutputFile::create(grf), "create"), {},
                                                     GrfFormat{.version = version}),
                           "builder");
    const auto size = static_cast<std::uint32_t>(bitmap_content().size());
    for (int i = 0; i < kEntries; ++i) {
        checked(builder.import_raw(entry_name(i), stored_bitmap(), size,
                                   static_cast<std::uint32_t>(stored_bitmap().size())),
                "import");
    }
    checked(builder.finish(), "finish");
    return grf;
}

const fs::path& pristine_archive() {
    static const fs::path path = archive_of("pristine.grf", kVersion200);
    return path;
}

// The same entries in a version 0x300 archive, whose records hold 64-bit offsets.
const fs::path& pristine_archive_300() {
    static const fs::path path = archive_of("pristine-300.grf", kVersion300);
    return path;
}

struct TableBlock {
    Bytes compressed;
    std::uint32_t uncompressed = 0;
};

// Where an archive's compressed table lies, found once by the library's reader.
struct TableLocation {
    std::uint64_t position = 0;
    std::uint32_t compressed = 0;
    std::uint32_t uncompressed = 0;
};

TableLocation table_location(const fs::path& grf) {
    const auto archive = checked(GrfArchive::open(grf), "open");
    return {archive.table_offset() + kHeaderSize + table_descriptor_size(archive.version()),
            archive.table_sizes()->compressed, archive.table_sizes()->uncompressed};
}

TableBlock read_table(const fs::path& grf, const TableLocation& where) {
    auto file = checked(InputFile::open(grf), "open");
    TableBlock block{Bytes(where.compressed), where.uncompressed};
    checked(file.read_exact(where.position, block.compressed), "table");
    return block;
}

// The table read from the file and inflated in one call, as opening must do at least.
Bytes inflated_table(benchmark::State& state, const fs::path& grf, const TableLocation& where) {
    const TableBlock block = read_table(grf, where);
    Bytes table(block.uncompressed);
    uLongf inflated = table.size();
    if (uncompress(table.data(), &inflated, block.compressed.data(), block.compressed.size()) != Z_OK)
        state.SkipWithError("inflate");
    return table;
}

std::uint32_t uncompressed_table_size() {
    static const std::uint32_t size = table_location(pristine_archive()).uncompressed;
    return size;
}

// A patch that replaces `replaced` entries of the archive and adds `added` new ones.
fs::path patch_of(const char* file_name, int replaced, int added) {
    const fs::path path = folder() / file_name;
    auto writer = checked(thor::ThorWriter::create(path, {}), "thor");
    Bytes content = bitmap_content();
    content.resize(1024, 0x41);
    for (int i = 0; i < replaced; ++i) {
        checked(writer.add_content(entry_name(i * (kEntries / replaced) + 7), content), "add");
    }
    for (int i = 0; i < added; ++i) {
        checked(writer.add_content("data\\texture\\added\\new_" + std::to_string(i) + ".bmp", content),
                "add");
    }
    checked(writer.finish(), "finish");
    return path;
}

patcher::ApplyOptions in_place_options() {
    patcher::ApplyOptions options;
    options.default_grf_name = kGrfName;
    return options;
}

void apply(const fs::path& game, const fs::path& patch) {
    if (const auto applied = patcher::apply_patch(game, patch, in_place_options()); !applied) {
        std::cerr << "apply: " << applied.error().full() << "\n";
        std::exit(1);
    }
}

// A game folder holding a copy of the archive to which the patch was applied once already, so that
// every measured application meets the same state.
fs::path game_folder(const char* name, const fs::path& patch) {
    const fs::path game = folder() / name;
    fs::create_directories(game);
    fs::copy_file(pristine_archive(), game / kGrfName, fs::copy_options::overwrite_existing);
    apply(game, patch);
    return game;
}

// Times the step of each iteration by hand and keeps its highest peak memory.
class StepMeasure {
public:
    explicit StepMeasure(benchmark::State& state) : state_(state) {}

    template <typename Step>
    void run(Step&& step) {
        const bench::PeakMemory memory;
        const auto started = std::chrono::steady_clock::now();
        step(memory);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state_.SetIterationTime(took.count());
        total_seconds_ += took.count();
        peak_bytes_ = std::max(peak_bytes_, memory.peak_bytes());
    }

    double mean_seconds() const { return total_seconds_ / static_cast<double>(state_.iterations()); }

    void report(double baseline_seconds) {
        const double table = uncompressed_table_size();
        state_.counters["x_baseline"] = mean_seconds() / baseline_seconds;
        state_.counters["peak_MiB"] = static_cast<double>(peak_bytes_) / (1 << 20);
        state_.counters["peak_x_table"] = static_cast<double>(peak_bytes_) / table;
    }

private:
    benchmark::State& state_;
    double total_seconds_ = 0;
    std::uint64_t peak_bytes_ = 0;
};

double baseline_seconds = 0;

void BM_LargeGrfTableInflateDeflateBaseline(benchmark::State& state) {
    const auto& grf = pristine_archive();
    const TableLocation where = table_location(grf);
    StepMeasure measure(state);
    for (auto _ : state) {
        measure.run([&](const bench::PeakMemory&) {
            const Bytes table = inflated_table(state, grf, where);
            Bytes deflated(compressBound(table.size()));
            uLongf deflated_size = deflated.size();
            if (compress2(deflated.data(), &deflated_size, table.data(), table.size(),
                          kDefaultCompressionLevel) != Z_OK) {
                state.SkipWithError("deflate");
            }
            benchmark::DoNotOptimize(deflated.data());
        });
    }
    baseline_seconds = measure.mean_seconds();
    measure.report(baseline_seconds);
    state.counters["table_MiB"] = static_cast<double>(uncompressed_table_size()) / (1 << 20);
}
BENCHMARK(BM_LargeGrfTableInflateDeflateBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->UseManualTime();

// Inflating the table alone, read into memory first, as opening must do at least.
double measure_table_inflate(benchmark::State& state, const fs::path& grf) {
    const TableLocation where = table_location(grf);
    StepMeasure measure(state);
    for (auto _ : state) {
        measure.run([&](const bench::PeakMemory&) {
            const Bytes table = inflated_table(state, grf, where);
            benchmark::DoNotOptimize(table.data());
        });
    }
    measure.report(baseline_seconds);
    return measure.mean_seconds();
}

// Opening the archive, as a multiple of inflating its table alone.
double measure_open(benchmark::State& state, const fs::path& grf, double inflate_seconds) {
    StepMeasure measure(state);
    std::uint64_t held = 0;
    for (auto _ : state) {
        measure.run([&](const bench::PeakMemory& memory) {
            const auto archive = checked(GrfArchive::open(grf), "open");
            if (archive.entries().size() != kEntries) state.SkipWithError("wrong entry count");
            held = memory.held_bytes();
        });
    }
    measure.report(baseline_seconds);
    const double x_inflate = measure.mean_seconds() / inflate_seconds;
    state.counters["x_inflate"] = x_inflate;
    state.counters["held_B_per_entry"] = static_cast<double>(held) / kEntries;
    return x_inflate;
}

double inflate_seconds_200 = 0;
double open_x_inflate_200 = 0;
double inflate_seconds_300 = 0;

void BM_LargeGrfTableInflateBaseline(benchmark::State& state) {
    inflate_seconds_200 = measure_table_inflate(state, pristine_archive());
}
BENCHMARK(BM_LargeGrfTableInflateBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->UseManualTime();

void BM_LargeGrfOpen(benchmark::State& state) {
    open_x_inflate_200 = measure_open(state, pristine_archive(), inflate_seconds_200);
}
BENCHMARK(BM_LargeGrfOpen)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseManualTime();

void BM_LargeGrf300TableInflateBaseline(benchmark::State& state) {
    inflate_seconds_300 = measure_table_inflate(state, pristine_archive_300());
}
BENCHMARK(BM_LargeGrf300TableInflateBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->UseManualTime();

// Version 0x300 against its own table's inflation, and that ratio against version 0x200's (x_200_ratio).
void BM_LargeGrf300Open(benchmark::State& state) {
    const double x_inflate = measure_open(state, pristine_archive_300(), inflate_seconds_300);
    state.counters["x_200_ratio"] = x_inflate / open_x_inflate_200;
}
BENCHMARK(BM_LargeGrf300Open)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseManualTime();

void apply_repeatedly(benchmark::State& state, const char* name, int replaced, int added) {
    const fs::path patch = patch_of((std::string(name) + ".thor").c_str(), replaced, added);
    const fs::path game = game_folder(name, patch);
    StepMeasure measure(state);
    for (auto _ : state) {
        measure.run([&](const bench::PeakMemory&) { apply(game, patch); });
    }
    measure.report(baseline_seconds);
}

void BM_LargeGrfApplyOneEntryInPlace(benchmark::State& state) { apply_repeatedly(state, "one-entry", 1, 0); }
BENCHMARK(BM_LargeGrfApplyOneEntryInPlace)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->UseManualTime();

void BM_LargeGrfApply100EntriesInPlace(benchmark::State& state) {
    apply_repeatedly(state, "hundred-entries", 50, 50);
}
BENCHMARK(BM_LargeGrfApply100EntriesInPlace)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->UseManualTime();

// An archive of a million entries of `stored_size` stored bytes each, which a rebuild copies.
fs::path archive_of_entries(const fs::path& grf, std::uint32_t stored_size) {
    auto builder = checked(GrfArchiveBuilder::create(checked(OutputFile::create(grf), "create")), "builder");
    Bytes stored(stored_size);
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i * 7);
    for (int i = 0; i < kEntries; ++i) {
        checked(builder.import_raw(entry_name(i), stored, 3 * stored_size, stored_size), "import");
    }
    checked(builder.finish(), "finish");
    return grf;
}

void sync_or_exit(const fs::path& path) {
    if (const std::error_code failure = platform::sync_file(path)) {
        std::cerr << "sync: " << failure.message() << "\n";
        std::exit(1);
    }
}

double seconds_of(const std::function<void()>& step) {
    const auto started = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Spread {
    double median;
    double lowest;
    double highest;
};

// Each round's time of a step against the copy's in the same round.
Spread spread_against(const std::vector<double>& copies, const std::vector<double>& steps) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < copies.size(); ++i) ratios.push_back(steps[i] / copies[i]);
    std::sort(ratios.begin(), ratios.end());
    return {ratios[ratios.size() / 2], ratios.front(), ratios.back()};
}

void report_spread(benchmark::State& state, const std::string& name, const Spread& spread) {
    state.counters[name] = spread.median;
    state.counters[name + "_lowest"] = spread.lowest;
    state.counters[name + "_highest"] = spread.highest;
}

// A rebuild and a repack against copying the archive's bytes into a new file with a sync, all three
// ending with their file synced to storage, taking turns going first round by round. The argument is
// each entry's stored length: 4000 bytes makes an archive of about 4 GB, as a game's million entries
// take; 300 bytes the worst case, where the table is a fifth of the file and inflating and deflating it
// weighs most against the copy.
//  - copy: the file copied by the system (copy_file_range on Linux) and synced.
//  - rebuild: apply_patch's rebuild for a one-entry patch: the archive goes to its backup, a new one is
//    written from the backup's entries and the patch's and synced, and the backup deleted.
//  - repack: the same through rewrite_grf, with no patch.
void BM_LargeGrfRebuildAndRepackAgainstCopy(benchmark::State& state) {
    const auto stored_size = static_cast<std::uint32_t>(state.range(0));
    // One archive that all three read, so that they find it alike in the page cache: each step leaves it
    // written anew.
    const fs::path game = folder() / "game";
    fs::create_directories(game);
    const fs::path grf = archive_of_entries(game / kGrfName, stored_size);
    sync_or_exit(grf);
    const fs::path copy = folder() / "copy.grf";
    const fs::path patch = patch_of("rebuild.thor", 1, 0);
    patcher::ApplyOptions options = in_place_options();
    options.in_place = false;

    const std::function<void()> copy_step = [&] {
        fs::copy_file(grf, copy, fs::copy_options::overwrite_existing);
        sync_or_exit(copy);
    };
    const std::function<void()> rebuild_step = [&] {
        if (const auto applied = patcher::apply_patch(game, patch, options); !applied) {
            std::cerr << "apply: " << applied.error().full() << "\n";
            std::exit(1);
        }
    };
    const std::function<void()> repack_step = [&] {
        if (const auto repacked = patcher::rewrite_grf(grf, std::nullopt); !repacked) {
            std::cerr << "repack: " << repacked.error().full() << "\n";
            std::exit(1);
        }
    };
    const std::function<void()>* const steps[] = {&copy_step, &rebuild_step, &repack_step};
    std::vector<double> seconds[std::size(steps)];
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t turn = 0; turn < std::size(steps); ++turn) {
            const std::size_t step = (round + turn) % std::size(steps);
            seconds[step].push_back(seconds_of(*steps[step]));
            // The copy goes again at once, untimed, as a rebuild deletes its backup.
            std::error_code ignored;
            fs::remove(copy, ignored);
        }
        state.SetIterationTime(seconds[0].back());
        ++round;
    }
    const double archive_bytes = static_cast<double>(fs::file_size(grf));
    state.counters["archive_MB"] = archive_bytes / 1e6;
    state.counters["copy_MB/s"] = archive_bytes / 1e6 / median_of(seconds[0]);
    report_spread(state, "rebuild_x_copy", spread_against(seconds[0], seconds[1]));
    report_spread(state, "repack_x_copy", spread_against(seconds[0], seconds[2]));
    fs::remove_all(game);
}
BENCHMARK(BM_LargeGrfRebuildAndRepackAgainstCopy)
    ->Arg(kGameEntryStoredSize)
    ->Arg(kSmallEntryStoredSize)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
