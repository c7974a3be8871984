// The integrity check of a patch holding 256 MiB of content, against plain inflate plus CRC-32 of the
// same streams read straight from the file. Compare the two times.

#include <fstream>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "archive/thor/integrity.hpp"
#include "archive/thor/thor_archive.hpp"
#include "archive/thor/thor_writer.hpp"
#include "bench/bench_support.hpp"

namespace {

using bench::checked;
using namespace archive;

// Each run writes 64 entries, and every entry's uncompressed size is this same constant, 4,194,304
// bytes.
constexpr int kEntries = 64;
constexpr std::size_t kEntrySize = 4 << 20;  // 64 entries of 4 MiB: 256 MiB of content

// Text-like content that compresses about as well as game data does.
Bytes content_of(int seed) {
    static const char* const words[] = {"sprite", "texture", "map",  "monster", "item", "npc",  "skill",
                                        "effect", "palette", "0x1F", "\r\n",    "=",    "data", "\\"};
    // The generator is seeded with the entry's index, so each entry gets the same content on every
    // run while entries differ from one another.
    std::mt19937 random(seed);
    Bytes content;
    content.reserve(kEntrySize);
    // A word and one random letter are appended per pass, so the loop can overshoot by up to a
    // word plus a byte; the resize below trims the content to exactly kEntrySize.
    while (content.size() < kEntrySize) {
        const std::string_view word = words[random() % std::size(words)];
        content.insert(content.end(), word.begin(), word.end());
        content.push_back(static_cast<std::uint8_t>('a' + random() % 26));
    }
    content.resize(kEntrySize);
    return content;
}

// A function-local static: the folder is made on first use, shared by both benchmarks, and kept
// until the program exits.
const bench::BenchFolder& folder() {
    static const bench::BenchFolder instance;
    return instance;
}

// The patch is written once, on the first call, and reused by both benchmarks; both call this
// before their timed loops, so writing it is never timed.
const std::filesystem::path& patch() {
    static const std::filesystem::path path = [] {
        const auto thor_path = folder() / "patch.thor";
        auto writer = checked(thor::ThorWriter::create(thor_path, {}), "create");
        // Names run from "data\\file0.txt" to "data\\file63.txt".
        for (int i = 0; i < kEntries; ++i) {
            checked(writer.add_content("data\\file" + std::to_string(i) + ".txt", content_of(i)), "add");
        }
        checked(writer.finish(), "finish");
        return thor_path;
    }();
    return path;
}

void BM_ThorIntegrityCheck(benchmark::State& state) {
    const auto& path = patch();
    for (auto _ : state) {
        if (thor::check_integrity(path).outcome != thor::IntegrityCheck::Outcome::Valid) {
            state.SkipWithError("not valid");
        }
    }
    // Counts uncompressed content, 64 × 4 MiB per iteration, so both benchmarks report throughput
    // in the same terms.
    state.SetBytesProcessed(state.iterations() * kEntries * static_cast<std::int64_t>(kEntrySize));
}
BENCHMARK(BM_ThorIntegrityCheck)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each stored stream read whole into memory, inflated in one call, then checksummed.
void BM_PlainInflateAndCrcBaseline(benchmark::State& state) {
    // The table is read once outside the loop; only the streams' reading, inflating and
    // checksumming are timed.
    const auto archive = checked(thor::ThorArchive::open(patch()), "open");
    std::vector<thor::ThorFileEntry> entries;
    for (const auto& [name, entry] : archive.entries()) {
        // The integrity entry is left out so the baseline handles exactly the 64 content streams
        // the check verifies.
        if (name != thor::kIntegrityEntryName) entries.push_back(entry);
    }
    Bytes stored;
    // Sized to one entry's full content, which every stream here inflates to; a larger result
    // would not fit and uncompress would fail.
    Bytes content(kEntrySize);
    for (auto _ : state) {
        std::ifstream file(patch(), std::ios::binary);
        for (const auto& entry : entries) {
            stored.resize(entry.size_compressed);
            file.seekg(static_cast<std::streamoff>(entry.offset));
            file.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
            // Goes in as the buffer's capacity and comes back as the inflated length.
            uLongf length = content.size();
            if (uncompress(content.data(), &length, stored.data(), stored.size()) != Z_OK) {
                state.SkipWithError("inflate failed");
            }
            // Keeps the compiler from discarding the CRC as unused.
            benchmark::DoNotOptimize(crc32_z(0, content.data(), length));
        }
    }
    state.SetBytesProcessed(state.iterations() * kEntries * static_cast<std::int64_t>(kEntrySize));
}
BENCHMARK(BM_PlainInflateAndCrcBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
