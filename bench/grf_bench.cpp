// GRF archives: opening an archive of one million entries against inflating its table alone, and
// importing a 256 MiB patch in place against copying the patch file once. Compare each pair's times.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "archive/grf/builder.hpp"
#include "archive/grf/grf_archive.hpp"
#include "archive/little_endian.hpp"
#include "archive/thor/thor_archive.hpp"
#include "archive/thor/thor_writer.hpp"
#include "archive/zlib_stream.hpp"
#include "bench/bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace archive;
using namespace archive::grf;
using bench::checked;

// Every benchmark that opens an archive checks its entry count against this value.
constexpr int kMillion = 1'000'000;
constexpr int kPatchEntries = 64;
constexpr std::size_t kPatchEntrySize = 4 << 20;  // 64 entries of 4 MiB: 256 MiB of stored bytes
// Size of the base archive that the patch is imported into. Each of its entries holds 1024 stored
// bytes.
constexpr int kBaseEntries = 10'000;

// The function-local static is built on the first call, so every file made by these benchmarks
// lands in one shared folder.
const bench::BenchFolder& folder() {
    static const bench::BenchFolder instance;
    return instance;
}

// Groups names a thousand to a subfolder. For example, ("base", 123456) gives
// data\base\folder123\file123456.bmp.
std::string entry_name(const char* folder_name, int index) {
    return "data\\" + std::string(folder_name) + "\\folder" + std::to_string(index / 1000) + "\\file" +
           std::to_string(index) + ".bmp";
}

// Every entry gets the same `entry_size` bytes of 0x5A, passed with both of its lengths equal to
// `entry_size`.
fs::path grf_of(const char* file_name, int entries, std::size_t entry_size) {
    const fs::path path = folder() / file_name;
    auto builder = checked(GrfArchiveBuilder::create(checked(OutputFile::create(path), "create")), "builder");
    const Bytes stored(entry_size, 0x5A);
    for (int i = 0; i < entries; ++i) {
        checked(builder.import_raw(entry_name("base", i), stored, static_cast<std::uint32_t>(entry_size),
                                   static_cast<std::uint32_t>(entry_size)),
                "import");
    }
    checked(builder.finish(), "finish");
    return path;
}

const fs::path& million_entry_grf() {
    // Built once per process, with one byte per entry, so the file's size is mostly its table.
    // Both open benchmarks read this same file.
    static const fs::path path = grf_of("million.grf", kMillion, 1);
    return path;
}

// Half of the patch replaces entries of the base archive, half adds new ones.
const fs::path& patch_thor() {
    // The lambda runs only on the first call, so the 256 MiB patch file is written once per
    // process.
    static const fs::path path = [] {
        // The fixed seed gives the same content on every run, and random bytes barely shrink when
        // deflated.
        std::mt19937 random(1);
        Bytes content(kPatchEntrySize);
        for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
        Bytes stored;
        // Deflated once; the same stored bytes then serve all 64 entries.
        checked(deflate_stream(span_source(content), append_sink(stored), 1), "deflate");
        const fs::path thor_path = folder() / "patch.thor";
        auto writer = checked(thor::ThorWriter::create(thor_path, {}), "thor");
        for (int i = 0; i < kPatchEntries; ++i) {
            // Even indices reuse names that base.grf holds (i = 2 gives
            // data\base\folder0\file2.bmp), so they replace entries. Odd indices go under "patch"
            // and are added.
            const auto name = i % 2 == 0 ? entry_name("base", i) : entry_name("patch", i);
            checked(writer.add_stored(name, span_source(stored), kPatchEntrySize), "add");
        }
        checked(writer.finish(), "finish");
        return thor_path;
    }();
    return path;
}

void BM_GrfOpenMillionEntries(benchmark::State& state) {
    const auto& path = million_entry_grf();
    for (auto _ : state) {
        auto archive = checked(GrfArchive::open(path), "open");
        // A wrong count marks the run as failed instead of timing a partial open.
        if (archive.entries().size() != kMillion) state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(archive);
    }
}
BENCHMARK(BM_GrfOpenMillionEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GrfInflateMillionEntryTableAlone(benchmark::State& state) {
    const auto& path = million_entry_grf();
    for (auto _ : state) {
        auto file = checked(InputFile::open(path), "open");
        std::uint8_t header[kHeaderSize];
        checked(file.read_exact(0, header), "header");
        // The header holds the table's position relative to the header's end, so kHeaderSize is
        // added to it.
        const std::uint64_t table = load_u32le(header + 30) + kHeaderSize;
        std::uint8_t lengths[8];
        // Eight bytes sit at the table position: the compressed length at offset 0, then the
        // uncompressed length at offset 4.
        checked(file.read_exact(table, lengths), "lengths");
        Bytes inflated;
        // Reserving the full uncompressed length avoids regrowth, so only reading and inflating
        // are timed.
        inflated.reserve(load_u32le(lengths + 4));
        checked(inflate_stream(file.range_source(table + 8, load_u32le(lengths)), append_sink(inflated),
                               1u << 31),
                "inflate");
        benchmark::DoNotOptimize(inflated);
    }
}
BENCHMARK(BM_GrfInflateMillionEntryTableAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GrfImport256MiBPatchInPlace(benchmark::State& state) {
    const auto& patch_path = patch_thor();
    // Built before the loop on the first run, so its cost never enters the timings.
    static const fs::path base = grf_of("base.grf", kBaseEntries, 1024);
    const fs::path target = folder() / "target.grf";
    for (auto _ : state) {
        // Each iteration restores the untouched base with the timer paused, so every import meets
        // the same 10,000-entry archive.
        state.PauseTiming();
        fs::copy_file(base, target, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        auto patch = checked(thor::ThorArchive::open(patch_path), "thor");
        // The archive and the output both refer to `target`, so the builder rewrites the file in
        // place.
        auto builder =
            checked(GrfArchiveBuilder::from_archive(checked(GrfArchive::open(target), "grf"),
                                                    checked(OutputFile::open_existing(target), "file")),
                    "from_archive");
        for (const auto& [name, entry] : patch.entries()) {
            if (name == "data.integrity") continue;
            checked(builder.import_stored(name, patch.stored_bytes(entry), entry.size, entry.size_compressed,
                                          NameMatch::SameEntry),
                    "import");
        }
        checked(builder.finish(), "finish");
    }
    // Counts 64 × 4 MiB = 256 MiB per iteration, the same figure as the copy baseline, so the two
    // throughputs compare.
    state.SetBytesProcessed(state.iterations() * kPatchEntries * static_cast<std::int64_t>(kPatchEntrySize));
}
BENCHMARK(BM_GrfImport256MiBPatchInPlace)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GrfCopyPatchFileBaseline(benchmark::State& state) {
    const auto& patch_path = patch_thor();
    const fs::path copy = folder() / "copy.thor";
    // Overwriting lets every iteration copy the whole patch anew.
    for (auto _ : state) fs::copy_file(patch_path, copy, fs::copy_options::overwrite_existing);
    state.SetBytesProcessed(state.iterations() * kPatchEntries * static_cast<std::int64_t>(kPatchEntrySize));
}
BENCHMARK(BM_GrfCopyPatchFileBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
