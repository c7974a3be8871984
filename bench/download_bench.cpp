// Downloads 32 patch files from a local server with download_patches, and with `curl --parallel` on the
// same files in the same run (alone, and followed by `sync`). Reports the throughputs, our ratio to each
// baseline, and the process's peak memory. The same files are downloaded once more as a signed list
// names them (with digest and size tokens), each checked against its SHA-256 and bounded by its size, to
// report what a launcher with a key pays against one without, as a ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "src/crypto/sha256.hpp"
#include "src/patcher/core/patch_download.hpp"

namespace {

namespace fs = std::filesystem;
using namespace halvern;

constexpr int kFileCount = 32;

// Peak resident memory of this process so far, in MiB.
double peak_resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

class LocalFileServer {
public:
    LocalFileServer(const fs::path& server_program, const fs::path& folder, const fs::path& port_file) {
        fs::remove(port_file);
        std::system(
            fmt::format("'{}' '{}' '{}' &", server_program.string(), folder.string(), port_file.string())
                .c_str());
        while (!fs::exists(port_file) || fs::file_size(port_file) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream(port_file) >> port_;
    }
    ~LocalFileServer() {
        std::system(fmt::format("curl -s -o /dev/null http://127.0.0.1:{}/quit", port_).c_str());
    }
    std::string url(const std::string& path) const {
        return fmt::format("http://127.0.0.1:{}/{}", port_, path);
    }

private:
    int port_ = 0;
};

struct NullSink final : events::UiEventSink {
    void post(events::UiEvent) override {}
};

std::string file_name(int i) { return fmt::format("patch{:02}.thor", i); }

// Written a mebibyte at a time, so that the fixture adds nothing to the peak memory being measured.
void make_files(const fs::path& folder, std::size_t mebibytes) {
    fs::create_directories(folder);
    std::string chunk(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 24);
    for (int i = 0; i < kFileCount; ++i) {
        std::ofstream file(folder / file_name(i), std::ios::binary);
        for (std::size_t written = 0; written < mebibytes; ++written) file << chunk;
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DownloadPatchesVersusCurlParallel(benchmark::State& state) {
    const auto file_size = static_cast<std::size_t>(state.range(0)) << 20;
    const fs::path work =
        fs::temp_directory_path() / fmt::format("halvern_download_bench_{}", state.range(0));
    const fs::path served = work / "served";
    const fs::path ours = work / "ours";
    const fs::path curls = work / "curl";
    fs::remove_all(work);
    make_files(served, static_cast<std::size_t>(state.range(0)));
    LocalFileServer server(fs::path(BENCH_FILE_SERVER), served, work / "port");

    std::vector<patcher::PatchListEntry> entries;
    std::vector<patcher::PatchListEntry> signed_entries;
    std::string curl_command =
        fmt::format("curl -s -S --no-progress-meter --fail --parallel --parallel-max 32 --output-dir '{}'",
                    curls.string());
    for (int i = 0; i < kFileCount; ++i) {
        entries.push_back({static_cast<std::uint32_t>(i), file_name(i)});
        signed_entries.push_back({static_cast<std::uint32_t>(i), file_name(i),
                                  *crypto::sha256_of_file(served / file_name(i)), file_size});
        curl_command += " -O " + server.url(file_name(i));
    }
    const auto base = *patcher::transport::Url::parse(server.url(""));
    const double total_mib = static_cast<double>(file_size * kFileCount) / (1 << 20);

    patcher::transport::Reactor reactor;
    NullSink events;
    double our_seconds = 0;
    double signed_seconds = 0;
    double curl_seconds = 0;
    double curl_sync_seconds = 0;
    for (auto _ : state) {
        fs::remove_all(ours);
        fs::create_directories(ours);
        auto start = std::chrono::steady_clock::now();
        auto downloaded = patcher::download_patches(reactor, base, entries, ours, events);
        const double elapsed = seconds_since(start);
        if (!downloaded) {
            state.SkipWithError(downloaded.error().full().c_str());
            break;
        }
        state.SetIterationTime(elapsed);
        our_seconds += elapsed;

        fs::remove_all(ours);
        fs::create_directories(ours);
        patcher::DownloadOptions verified;
        verified.signed_list = true;
        start = std::chrono::steady_clock::now();
        downloaded =
            patcher::download_patches(reactor, base, signed_entries, ours, events, std::move(verified));
        if (!downloaded) {
            state.SkipWithError(downloaded.error().full().c_str());
            break;
        }
        signed_seconds += seconds_since(start);

        fs::remove_all(curls);
        fs::create_directories(curls);
        start = std::chrono::steady_clock::now();
        if (std::system(curl_command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        curl_seconds += seconds_since(start);
        // download_patches syncs every file to storage; curl does not, so it gets a second figure with
        // a sync of everything afterwards.
        if (std::system("sync") != 0) {
            state.SkipWithError("sync failed");
            break;
        }
        curl_sync_seconds += seconds_since(start);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_MiB/s"] = total_mib * iterations / our_seconds;
    state.counters["curl_MiB/s"] = total_mib * iterations / curl_seconds;
    state.counters["curl_sync_MiB/s"] = total_mib * iterations / curl_sync_seconds;
    state.counters["signed_MiB/s"] = total_mib * iterations / signed_seconds;
    state.counters["signed_vs_plain"] = our_seconds / signed_seconds;
    state.counters["ours_vs_curl"] = curl_seconds / our_seconds;
    state.counters["ours_vs_curl_sync"] = curl_sync_seconds / our_seconds;
    state.counters["peak_rss_MiB"] = peak_resident_mib();
    state.SetBytesProcessed(static_cast<std::int64_t>(file_size) * kFileCount * state.iterations());
    fs::remove_all(work);
}

// Smaller files first: peak memory is a high-water mark, so the 8 MiB row shows any growth with file size.
BENCHMARK(BM_DownloadPatchesVersusCurlParallel)
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
