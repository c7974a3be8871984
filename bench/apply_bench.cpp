// Patch application. In place: the same 16 MiB patch applied to a 32 MiB and to a 1 GiB archive; the
// times should be close, since the cost follows the patch and not the archive. Rebuild: each archive
// rebuilt with the patch, against copying the archive file, with and without making the copy durable.
// Compare the times within each group.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "archive/grf/builder.hpp"
#include "archive/thor/thor_writer.hpp"
#include "archive/zlib_stream.hpp"
#include "bench/bench_support.hpp"
#include "src/patcher/apply/apply_patch.hpp"
#include "src/platform/storage_sync.hpp"

namespace {

namespace fs = std::filesystem;
using bench::checked;
using namespace archive;
using namespace archive::grf;
using namespace halvern;

constexpr std::size_t kEntrySize = 256 << 10;
constexpr int kPatchEntries = 64;           // 16 MiB of stored bytes
constexpr int kSmallArchiveEntries = 128;   // 32 MiB
constexpr int kLargeArchiveEntries = 4096;  // 1 GiB
constexpr const char* kGrfName = "data.grf";

const bench::BenchFolder& folder() {
    static const bench::BenchFolder instance;
    return instance;
}

std::string entry_name(const char* folder_name, int index) {
    return "data\\" + std::string(folder_name) + "\\file" + std::to_string(index) + ".bmp";
}

// One incompressible entry's zlib stream, stored under every name: a patch applied to a GRF archive
// copies stored bytes and never inflates them.
const Bytes& stored_entry() {
    static const Bytes stored = [] {
        std::mt19937 random(1);
        Bytes content(kEntrySize);
        for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
        Bytes compressed;
        checked(deflate_stream(span_source(content), append_sink(compressed), 1), "deflate");
        return compressed;
    }();
    return stored;
}

// Half of the patch replaces entries that both archives hold, half adds new ones.
const fs::path& patch_path() {
    static const fs::path path = [] {
        const fs::path thor_path = folder() / "patch.thor";
        auto writer = checked(thor::ThorWriter::create(thor_path, {}), "thor");
        for (int i = 0; i < kPatchEntries; ++i) {
            const auto name = i % 2 == 0 ? entry_name("base", i) : entry_name("patch", i);
            checked(writer.add_stored(name, span_source(stored_entry()), kEntrySize), "add");
        }
        checked(writer.finish(), "finish");
        return thor_path;
    }();
    return path;
}

patcher::ApplyOptions options(bool in_place) {
    patcher::ApplyOptions options;
    options.in_place = in_place;
    options.default_grf_name = kGrfName;
    return options;
}

void apply(const fs::path& game_folder, bool in_place, benchmark::State* state = nullptr) {
    const auto applied = patcher::apply_patch(game_folder, patch_path(), options(in_place));
    if (applied) return;
    if (state != nullptr) {
        state->SkipWithError(applied.error().full().c_str());
        return;
    }
    std::cerr << "apply: " << applied.error().full() << "\n";
    std::exit(1);
}

void make_durable(const fs::path& path) {
    if (const auto code = platform::sync_file(path)) {
        std::cerr << "sync: " << code.message() << "\n";
        std::exit(1);
    }
}

const fs::path& pristine_archive(int entries) {
    static std::map<int, fs::path> made;
    auto& path = made[entries];
    if (!path.empty()) return path;
    path = folder() / ("pristine-" + std::to_string(entries) + ".grf").c_str();
    auto builder = checked(GrfArchiveBuilder::create(checked(OutputFile::create(path), "create")), "builder");
    for (int i = 0; i < entries; ++i) {
        checked(builder.import_raw(entry_name("base", i), stored_entry(), kEntrySize,
                                   static_cast<std::uint32_t>(stored_entry().size())),
                "import");
    }
    checked(builder.finish(), "finish");
    make_durable(path);
    return path;
}

// A game folder of its own for each way and archive size, whose archive has had the patch applied once
// already, so that every measured application meets the same state.
const fs::path& game_folder(bool in_place, int entries) {
    static std::map<std::pair<bool, int>, fs::path> made;
    auto& game = made[{in_place, entries}];
    if (!game.empty()) return game;
    game = folder() / ((in_place ? "in-place-" : "rebuild-") + std::to_string(entries)).c_str();
    fs::create_directories(game);
    fs::copy_file(pristine_archive(entries), game / kGrfName, fs::copy_options::overwrite_existing);
    apply(game, in_place);
    make_durable(game / kGrfName);
    return game;
}

void report_archive_size(benchmark::State& state, const fs::path& archive_path) {
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(archive_path)) / (1 << 20);
}

void BM_ApplyInPlace(benchmark::State& state) {
    const auto& game = game_folder(true, static_cast<int>(state.range(0)));
    for (auto _ : state) apply(game, true, &state);
    report_archive_size(state, game / kGrfName);
}
BENCHMARK(BM_ApplyInPlace)
    ->Arg(kSmallArchiveEntries)
    ->Arg(kLargeArchiveEntries)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ApplyRebuild(benchmark::State& state) {
    const auto& game = game_folder(false, static_cast<int>(state.range(0)));
    for (auto _ : state) apply(game, false, &state);
    report_archive_size(state, game / kGrfName);
}

// The archive that the rebuild of the same size writes, copied to another file.
void BM_CopyArchiveBaseline(benchmark::State& state) {
    const auto archive_path = game_folder(false, static_cast<int>(state.range(0))) / kGrfName;
    const fs::path copy = folder() / "copy.grf";
    for (auto _ : state) fs::copy_file(archive_path, copy, fs::copy_options::overwrite_existing);
    report_archive_size(state, archive_path);
}

// The same copy, then made durable as the rebuild makes its archive durable.
void BM_CopyArchiveDurablyBaseline(benchmark::State& state) {
    const auto archive_path = game_folder(false, static_cast<int>(state.range(0))) / kGrfName;
    const fs::path copy = folder() / "copy.grf";
    for (auto _ : state) {
        fs::copy_file(archive_path, copy, fs::copy_options::overwrite_existing);
        make_durable(copy);
    }
    report_archive_size(state, archive_path);
}

// Each size's rebuild and its baselines run side by side.
void register_rebuild_group(int entries, int iterations) {
    for (const auto& [name, function] :
         {std::pair{"BM_ApplyRebuild", &BM_ApplyRebuild},
          std::pair{"BM_CopyArchiveBaseline", &BM_CopyArchiveBaseline},
          std::pair{"BM_CopyArchiveDurablyBaseline", &BM_CopyArchiveDurablyBaseline}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Arg(entries)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_rebuild_group(kSmallArchiveEntries, 10);
    register_rebuild_group(kLargeArchiveEntries, 3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
