#pragma once

// How much memory a step takes at its peak, beyond what the process held when it began, read from
// Linux's own accounting of the resident set.

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace bench {

class PeakMemory {
public:
    // Returns freed memory to the system, then takes the resident set as the starting point and resets the
    // high-water mark to it.
    PeakMemory() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = status_bytes("VmRSS:");
    }

    // The highest resident set since construction, less the starting point.
    std::uint64_t peak_bytes() const {
        const std::uint64_t high = status_bytes("VmHWM:");
        return high > start_ ? high - start_ : 0;
    }

    // The resident set now, less the starting point.
    std::uint64_t held_bytes() const {
        const std::uint64_t now = status_bytes("VmRSS:");
        return now > start_ ? now - start_ : 0;
    }

private:
    static std::uint64_t status_bytes(const std::string& field) {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word) {
            if (word == field) {
                std::uint64_t kib = 0;
                status >> kib;
                return kib * 1024;
            }
        }
        return 0;
    }

    std::uint64_t start_ = 0;
};

}  // namespace bench
