/*
 * Derives the patcher name from the executable's file stem and drops a trailing "_windows7" in any
 * ASCII case: "Halvern_Windows7.exe" gives "Halvern". It also makes launcher file names from that
 * name: derived_file_name("Halvern", "lock") gives "Halvern.lock".
 */
#include "src/config/patcher_name.hpp"

#include <algorithm>
#include <cctype>

#include "src/common/utf8_path.hpp"

namespace halvern::config {

namespace {

constexpr std::string_view kWindows7Suffix = "_windows7";

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          // The cast to unsigned char keeps bytes above 127 from reaching tolower
                          // as negative values.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

common::Result<std::string> patcher_name_of(const std::filesystem::path& executable) {
    // A path with no file name part, such as an empty path, has no stem to take a name from.
    if (!executable.has_filename()) return common::fail("Current executable path is invalid");
    std::string name = common::utf8_of(executable.stem());
    // The suffix is ASCII, so when it matches its first byte always starts a character.
    if (name.size() > kWindows7Suffix.size() && ends_with_ignoring_ascii_case(name, kWindows7Suffix)) {
        name.resize(name.size() - kWindows7Suffix.size());
    }
    return name;
}

std::filesystem::path derived_file_name(std::string_view patcher_name, std::string_view file_type) {
    // path_from_utf8 keeps every character of the name on Windows as well.
    return common::path_from_utf8(patcher_name).replace_extension(file_type);
}

}  // namespace halvern::config
