#pragma once

#include <chrono>

namespace halvern::patcher::transport {

// Bounds that every transfer of a reactor gets, and the web-view runtime's downloads, so that a dead or
// silent peer ends as an error instead of holding the launcher: a connection time-out, and a low-speed limit
// that aborts a transfer moving less than `low_speed_bytes_per_second` on average over `low_speed_window`. A
// transfer may take as long as it likes while bytes keep flowing.
struct TransferLimits {
    std::chrono::milliseconds connect_timeout{30'000};
    long low_speed_bytes_per_second = 1;
    std::chrono::seconds low_speed_window{60};
};

}  // namespace halvern::patcher::transport
