/*
 * Parses a runtime folder name into four numbers. parse_runtime_version splits the name at full
 * stops from the left and hands each piece to parse_number, which accepts only non-empty runs of
 * decimal digits that fit in 32 bits.
 */
#include "src/webview2/runtime_version.hpp"

#include <charconv>
#include <limits>
#include <vector>

namespace halvern::webview2 {
namespace {

std::optional<std::uint32_t> parse_number(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    for (const char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars reports result_out_of_range for a piece such as 4294967296, so an overflowing
    // piece ends the reading just as a non-digit does.
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<RuntimeVersion> parse_runtime_version(std::string_view name) {
    std::vector<std::uint32_t> numbers;
    while (true) {
        const auto stop = name.find('.');
        const auto number = parse_number(name.substr(0, stop));
        if (!number) break;
        numbers.push_back(*number);
        if (stop == std::string_view::npos) break;
        name.remove_prefix(stop + 1);
    }
    // Fewer pieces, or more than four readable ones, give no version.
    if (numbers.size() != 4) return std::nullopt;
    return RuntimeVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace halvern::webview2
