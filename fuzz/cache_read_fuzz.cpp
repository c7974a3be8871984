// Reads arbitrary bytes as the cache file. Whatever index a file yields, the writer's file for that index
// reads back as the same index.

#include <cstdint>
#include <cstdlib>

#include "fuzz/scratch_file.hpp"
#include "src/patcher/cache/patcher_cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFile scratch("fuzz_cache_read_");
    static const fuzz::ScratchFile rewritten("fuzz_cache_rewritten_");
    fuzz::write_file(scratch.path(), data, size);
    const auto cache = halvern::patcher::read_cache(scratch.path());
    if (!cache) return 0;
    if (!halvern::patcher::write_cache(rewritten.path(), cache->last_patch_index)) std::abort();
    const auto again = halvern::patcher::read_cache(rewritten.path());
    if (!again || *again != *cache) std::abort();
    return 0;
}
