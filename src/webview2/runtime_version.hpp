#pragma once

// The web view runtime build the launcher installs, and the version numbers of installed runtimes.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvern::webview2 {

// The runtime build offered for Windows 7 and 8, which the launcher downloads and installs.
inline constexpr std::string_view RUNTIME_VERSION = "109.0.1518.140";

// Four numbers, ordered by the first, then the second, third and fourth.
using RuntimeVersion = std::array<std::uint32_t, 4>;

// The version a runtime folder's name gives: its pieces between full stops are read from the left as
// unsigned 32-bit decimal numbers up to the first piece that is not one; exactly four must be read
// ("109.0.1518.140.tmp" is 109.0.1518.140, "109.0.1518" and "1.2.3.4.5" are no version).
std::optional<RuntimeVersion> parse_runtime_version(std::string_view name);

}  // namespace halvern::webview2
