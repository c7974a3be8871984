// Downloads 32 patch files from a local server with download_patches, and with `curl --parallel` on the
// same files in the same run (alone, and followed by `sync`). Reports the throughputs, our ratio to each
// baseline, and the process's peak memory. The same files are downloaded twice more as a signed list
// names them: with digest tokens only, and with digest and size tokens, each file checked against its
// SHA-256 (and bounded by its size), to report what a launcher with a key pays against one without. The
// four downloads (curl's included) take turns going first, and their ratios are the medians of each
// round's ratios, with the lowest and highest beside them. The machine's load average at the end says how
// much else was running.
//
// A last row writes both downloads to memory (tmpfs), where syncing costs nothing, to compare the network
// path alone with curl's.
//
// A second benchmark half-downloads the set (each file cut to half its size after a whole download, the
// record beside it kept) and takes it up, against a fresh download of the set in the same round, plain and
// with a signed list (whose digest must then read the first halves back from disk).
//
// The server runs on the same machine, so when the plain download keeps every core busy the digest's
// processor time cannot hide in idle time: cpu_bound_ceiling gives the best signed_vs_plain can be then,
// the machine's processor time during the plain download against that time plus what the signed download
// adds in this process.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Where downloads are written: to the disk, or to memory (tmpfs), where syncing a file costs nothing, so
// that a download that syncs each file and curl, which does not, compare on the network path alone.
enum class Storage { Disk, Memory };

// The served files of one size, with their digests and their server, in a work folder removed with them.
struct ServedFiles {
    explicit ServedFiles(std::int64_t mebibytes)
        : size(static_cast<std::size_t>(mebibytes) << 20),
          work(fs::temp_directory_path() / fmt::format("halvern_download_bench_{}", mebibytes)),
          folder(work / "served") {
        fs::remove_all(work);
        make_files(folder, static_cast<std::size_t>(mebibytes));
        for (int i = 0; i < kFileCount; ++i)
            digests.push_back(*crypto::sha256_of_file(folder / file_name(i)));
        server.emplace(fs::path(BENCH_FILE_SERVER), folder, work / "port");
    }
    ~ServedFiles() {
        server.reset();
        fs::remove_all(work);
    }

    // The list of the files, with their digests (as a signed list gives them) and sizes when asked.
    std::vector<patcher::PatchListEntry> entries(bool with_digests, bool with_sizes) const {
        std::vector<patcher::PatchListEntry> list;
        for (int i = 0; i < kFileCount; ++i) {
            list.push_back({static_cast<std::uint32_t>(i), file_name(i),
                            with_digests ? std::optional(digests[static_cast<std::size_t>(i)]) : std::nullopt,
                            with_sizes ? std::optional<std::uint64_t>(size) : std::nullopt});
        }
        return list;
    }

    std::size_t size;
    fs::path work;
    fs::path folder;
    std::vector<crypto::Sha256Digest> digests;
    std::optional<LocalFileServer> server;
};

// The files of `mebibytes` each and their server, made once for every benchmark that downloads them.
const ServedFiles& served_files(std::int64_t mebibytes) {
    static std::map<std::int64_t, std::unique_ptr<ServedFiles>> made;
    auto& files = made[mebibytes];
    if (!files) files = std::make_unique<ServedFiles>(mebibytes);
    return *files;
}

// The folders a benchmark's downloads go to, ours and curl's, on the storage asked for; removed with it.
struct DownloadFolders {
    DownloadFolders(const std::string& name, Storage storage)
        : root((storage == Storage::Disk ? fs::temp_directory_path() : fs::path("/dev/shm")) / name),
          ours(root / "ours"),
          curls(root / "curl") {
        fs::remove_all(root);
    }
    ~DownloadFolders() { fs::remove_all(root); }
    fs::path root;
    fs::path ours;
    fs::path curls;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time used by this process (all its threads), in seconds.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor time the whole machine has spent working at normal priority, in seconds: niced work (builds
// sharing the machine) gives way to the download, and time taken by the hypervisor is not the machine's.
double machine_busy_seconds() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, waiting_for_storage = 0, irq = 0, softirq = 0;
    stat >> cpu >> user >> nice >> system >> idle >> waiting_for_storage >> irq >> softirq;
    return (user + system + irq + softirq) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The one-minute load average of the machine.
double load_average() {
    double one_minute = 0;
    std::ifstream("/proc/loadavg") >> one_minute;
    return one_minute;
}

// One way of downloading the files, with what each of its runs took.
struct Download {
    std::vector<patcher::PatchListEntry> entries;
    bool signed_list = false;
    bool with_curl = false;
    std::vector<double> seconds;
    double process_cpu = 0;
    double machine_busy = 0;

    // Our download of `list`, signed or not.
    static Download of(std::vector<patcher::PatchListEntry> list, bool is_signed = false) {
        Download download;
        download.entries = std::move(list);
        download.signed_list = is_signed;
        return download;
    }

    double total_seconds() const { return std::accumulate(seconds.begin(), seconds.end(), 0.0); }
};

struct Spread {
    double median;
    double lowest;
    double highest;
};

// The spread of one download's speed against another's, round by round.
Spread ratio_spread(const Download& baseline, const Download& measured) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < baseline.seconds.size(); ++i)
        ratios.push_back(baseline.seconds[i] / measured.seconds[i]);
    std::sort(ratios.begin(), ratios.end());
    return {ratios[ratios.size() / 2], ratios.front(), ratios.back()};
}

void BM_DownloadPatchesVersusCurlParallel(benchmark::State& state) {
    const ServedFiles& files = served_files(state.range(0));
    const std::size_t file_size = files.size;
    const DownloadFolders folders(fmt::format("halvern_download_bench_to_{}", state.range(1)),
                                  state.range(1) != 0 ? Storage::Memory : Storage::Disk);
    const fs::path& ours = folders.ours;
    const fs::path& curls = folders.curls;
    const LocalFileServer& server = *files.server;

    Download plain = Download::of(files.entries(false, false));
    Download digest_only = Download::of(files.entries(true, false), true);
    Download with_sizes = Download::of(files.entries(true, true), true);
    Download curl;
    curl.with_curl = true;
    std::string curl_command =
        fmt::format("curl -s -S --no-progress-meter --fail --parallel --parallel-max 32 --output-dir '{}'",
                    curls.string());
    for (int i = 0; i < kFileCount; ++i) curl_command += " -O " + server.url(file_name(i));
    const auto base = *patcher::transport::Url::parse(server.url(""));
    const double total_mib = static_cast<double>(file_size * kFileCount) / (1 << 20);

    patcher::transport::Reactor reactor;
    NullSink events;
    const std::array<Download*, 4> downloads{&plain, &digest_only, &with_sizes, &curl};
    std::size_t round = 0;
    double curl_sync_seconds = 0;
    for (auto _ : state) {
        for (std::size_t turn = 0; turn < downloads.size(); ++turn) {
            Download& download = *downloads[(round + turn) % downloads.size()];
            if (download.with_curl) {
                fs::remove_all(curls);
                fs::create_directories(curls);
                const auto start = std::chrono::steady_clock::now();
                if (std::system(curl_command.c_str()) != 0) {
                    state.SkipWithError("curl failed");
                    return;
                }
                download.seconds.push_back(seconds_since(start));
                // download_patches syncs every file to storage; curl does not, so it gets a second figure
                // with a sync of everything afterwards.
                if (std::system("sync") != 0) {
                    state.SkipWithError("sync failed");
                    return;
                }
                curl_sync_seconds += seconds_since(start);
                continue;
            }
            fs::remove_all(ours);
            fs::create_directories(ours);
            patcher::DownloadOptions options;
            options.signed_list = download.signed_list;
            const double process_cpu_before = process_cpu_seconds();
            const double machine_busy_before = machine_busy_seconds();
            const auto start = std::chrono::steady_clock::now();
            auto downloaded =
                patcher::download_patches(reactor, base, download.entries, ours, events, std::move(options));
            download.seconds.push_back(seconds_since(start));
            download.process_cpu += process_cpu_seconds() - process_cpu_before;
            download.machine_busy += machine_busy_seconds() - machine_busy_before;
            if (!downloaded) {
                state.SkipWithError(downloaded.error().full().c_str());
                return;
            }
        }
        ++round;
        state.SetIterationTime(plain.seconds.back());
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double our_seconds = plain.total_seconds();
    state.counters["ours_MiB/s"] = total_mib * iterations / our_seconds;
    state.counters["curl_MiB/s"] = total_mib * iterations / curl.total_seconds();
    state.counters["curl_sync_MiB/s"] = total_mib * iterations / curl_sync_seconds;
    const Spread curl_ratio = ratio_spread(curl, plain);
    state.counters["ours_vs_curl"] = curl_ratio.median;
    state.counters["ours_vs_curl_lowest"] = curl_ratio.lowest;
    state.counters["ours_vs_curl_highest"] = curl_ratio.highest;
    state.counters["ours_vs_curl_sync"] = curl_sync_seconds / our_seconds;
    state.counters["digest_MiB/s"] = total_mib * iterations / digest_only.total_seconds();
    state.counters["signed_MiB/s"] = total_mib * iterations / with_sizes.total_seconds();
    const Spread digest_ratio = ratio_spread(plain, digest_only);
    const Spread signed_ratio = ratio_spread(plain, with_sizes);
    state.counters["digest_vs_plain"] = digest_ratio.median;
    state.counters["signed_vs_plain"] = signed_ratio.median;
    state.counters["signed_vs_plain_lowest"] = signed_ratio.lowest;
    state.counters["signed_vs_plain_highest"] = signed_ratio.highest;
    state.counters["plain_cores_busy"] = plain.machine_busy / our_seconds;
    state.counters["cpu_bound_ceiling"] =
        plain.machine_busy / (plain.machine_busy + with_sizes.process_cpu - plain.process_cpu);
    state.counters["peak_rss_MiB"] = peak_resident_mib();
    state.counters["load_average"] = load_average();
    state.SetBytesProcessed(static_cast<std::int64_t>(file_size) * kFileCount * state.iterations());
}

// Downloads into `folder`, emptied first, timing the download into `download`.
bool timed_download(patcher::transport::Reactor& reactor, const patcher::transport::Url& base,
                    Download& download, const fs::path& folder, events::UiEventSink& events,
                    benchmark::State& state) {
    patcher::DownloadOptions options;
    options.signed_list = download.signed_list;
    const auto start = std::chrono::steady_clock::now();
    auto downloaded =
        patcher::download_patches(reactor, base, download.entries, folder, events, std::move(options));
    download.seconds.push_back(seconds_since(start));
    if (!downloaded) state.SkipWithError(downloaded.error().full().c_str());
    return downloaded.has_value();
}

void BM_ResumeHalfDownloadedVersusFresh(benchmark::State& state) {
    const ServedFiles& files = served_files(state.range(0));
    const std::size_t file_size = files.size;
    const DownloadFolders folders("halvern_resume_bench", Storage::Disk);
    const fs::path& ours = folders.ours;
    const LocalFileServer& server = *files.server;

    Download fresh = Download::of(files.entries(false, false));
    Download resumed = Download::of(fresh.entries);
    Download signed_fresh = Download::of(files.entries(true, true), true);
    Download signed_resumed = Download::of(signed_fresh.entries, true);
    const auto base = *patcher::transport::Url::parse(server.url(""));

    patcher::transport::Reactor reactor;
    NullSink events;
    const std::array<std::pair<Download*, Download*>, 2> kinds{std::pair{&fresh, &resumed},
                                                               std::pair{&signed_fresh, &signed_resumed}};
    for (auto _ : state) {
        for (const auto& [whole, taken_up] : kinds) {
            fs::remove_all(ours);
            fs::create_directories(ours);
            if (!timed_download(reactor, base, *whole, ours, events, state)) return;
            for (int i = 0; i < kFileCount; ++i) fs::resize_file(ours / file_name(i), file_size / 2);
            if (!timed_download(reactor, base, *taken_up, ours, events, state)) return;
            if (fs::file_size(ours / file_name(0)) != file_size) {
                state.SkipWithError("a file taken up is not whole");
                return;
            }
        }
        state.SetIterationTime(resumed.seconds.back());
    }
    const Spread plain_ratio = ratio_spread(resumed, fresh);
    const Spread signed_ratio = ratio_spread(signed_resumed, signed_fresh);
    state.counters["resume_vs_fresh"] = plain_ratio.median;
    state.counters["resume_vs_fresh_lowest"] = plain_ratio.lowest;
    state.counters["resume_vs_fresh_highest"] = plain_ratio.highest;
    state.counters["signed_resume_vs_fresh"] = signed_ratio.median;
    state.counters["signed_resume_vs_fresh_lowest"] = signed_ratio.lowest;
    state.counters["signed_resume_vs_fresh_highest"] = signed_ratio.highest;
}

BENCHMARK(BM_ResumeHalfDownloadedVersusFresh)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

// Smaller files first: peak memory is a high-water mark, so the 8 MiB row shows any growth with file size.
// The last row writes to memory, where neither download pays for storage.
BENCHMARK(BM_DownloadPatchesVersusCurlParallel)
    ->ArgNames({"MiB", "in_memory"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
