#pragma once

// What the making subcommands print once their archive is written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace halvern::patchtool {

// "1 entry", "2 entries".
std::string counted(std::size_t count, std::string_view singular, std::string_view plural);

// "3.2 %": `part` as a share of `whole`, 0 % of nothing.
std::string share_of(std::uint64_t part, std::uint64_t whole);

// Prints "Wrote 'path': <contents>, N bytes" with the file's size on disk.
void report_written(std::ostream& out, const std::filesystem::path& path, std::string_view contents);

}  // namespace halvern::patchtool
