/*
 * Formats the counts, percentages and file-size line that the archive-writing commands print.
 */
#include "tools/patchtool/written_archive.hpp"

#include <fmt/format.h>

#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

std::string counted(std::size_t count, std::string_view singular, std::string_view plural) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? singular : plural);
}

std::string share_of(std::uint64_t part, std::uint64_t whole) {
    // Part 32 of whole 1000 gives "3.2 %"; a whole of 0 prints 0.0 % instead of dividing by zero.
    return fmt::format("{:.1f} %",
                       whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

void report_written(std::ostream& out, const std::filesystem::path& path, std::string_view contents) {
    std::error_code code;
    // A size that cannot be read is left out of the line, so the report itself never fails.
    const auto size = std::filesystem::file_size(path, code);
    out << "Wrote " << quoted(path) << ": " << contents;
    if (!code) out << ", " << counted(size, "byte", "bytes");
    out << '\n';
}

}  // namespace halvern::patchtool
