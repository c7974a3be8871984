// The operator's tool on a million small files. make-grf of a folder is set against tar of the same
// folder, and extract --all of the archive against cp -r of the extracted tree: each baseline reads and
// writes the same files through the same file system in the same run, so the ratio says what the tool
// adds. make-grf runs at every size given (default 200,000 and 1,000,000 entries), so that its time per
// entry shows whether it grows with the archive's size.
//
// Usage: patchtool_bench [ENTRIES...]. The fixtures live in one folder under the temporary directory
// (TMPDIR), removed at the end; a million files take about 4 GiB there, twice that at the peak. Removing
// a million small files from a disk mounted with online discard takes far longer than the whole run: a
// memory file system (TMPDIR=/dev/shm) is the place for them.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "tools/patchtool/patchtool.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFilesPerFolder = 1000;

double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Small files of 60 to 300 bytes of text, a thousand to a folder, as the sprites and scripts of a game.
void write_tree(const fs::path& root, int entries) {
    for (int index = 0; index < entries; ++index) {
        const fs::path folder = root / ("folder" + std::to_string(index / kFilesPerFolder));
        if (index % kFilesPerFolder == 0) fs::create_directories(folder);
        std::ofstream file(folder / ("file" + std::to_string(index) + ".txt"), std::ios::binary);
        const int repeats = 3 + index % 12;
        for (int line = 0; line < repeats; ++line) file << "entry " << index << " line " << line << '\n';
    }
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::cerr << "failed: " << command << '\n';
        std::exit(1);
    }
}

void run_patchtool(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    if (halvern::patchtool::run(arguments, out, err) != 0) {
        std::cerr << "patchtool failed: " << err.str() << '\n';
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int argument = 1; argument < argc; ++argument) sizes.push_back(std::stoi(argv[argument]));
    if (sizes.empty()) sizes = {200'000, 1'000'000};

    const bench::BenchFolder folder;
    const fs::path tree = folder / "tree";
    const fs::path grf = folder / "tree.grf";
    const std::string q = "'";
    double first_per_entry = 0;
    for (const int entries : sizes) {
        fs::remove_all(tree);
        write_tree(tree, entries);
        const double tar = seconds_of([&] {
            shell("tar -cf " + q + (folder / "tree.tar").string() + q + " -C " + q + tree.string() + q +
                  " .");
        });
        fs::remove(folder / "tree.tar");
        const double make = seconds_of([&] {
            run_patchtool({"make-grf", grf.string(), "--from", tree.string()});
        });
        const double per_entry = make / entries * 1e6;
        if (first_per_entry == 0) first_per_entry = per_entry;
        std::cout << entries << " entries: make-grf " << make << " s, tar " << tar << " s, make-grf/tar "
                  << make / tar << ", make-grf per entry " << per_entry << " us ("
                  << per_entry / first_per_entry << " x the first size's)" << std::endl;
    }
    fs::remove_all(tree);

    const fs::path extracted = folder / "extracted";
    const double extract = seconds_of([&] {
        run_patchtool({"extract", grf.string(), "--all", "--out", extracted.string()});
    });
    const double copy = seconds_of(
        [&] { shell("cp -r " + q + extracted.string() + q + " " + q + (folder / "copy").string() + q); });
    std::cout << sizes.back() << " entries: extract --all " << extract << " s, cp -r " << copy
              << " s, extract/cp " << extract / copy << std::endl;
    return 0;
}
