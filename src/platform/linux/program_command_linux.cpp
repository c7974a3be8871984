/*
 * Turns a program file and its parameter text into an argument list for starting it on Linux.
 * program_command checks the file's extension. For a Windows program it searches the
 * colon-separated search path for an executable wine and puts it first. The file follows, then the
 * space-split parameters.
 */
#include "src/platform/linux/program_command_linux.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace halvern::platform::linux_gtk {

namespace {

// The extension is lower-cased before the comparison, so "Game.EXE" and "game.exe" both count. A
// file with no extension gives an empty string and is started directly.
bool is_windows_program(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".exe";
}

std::optional<std::string> find_executable(std::string_view name, std::string_view search_path) {
    std::size_t start = 0;
    // The test is <= so that the folder after the last colon is still tried. For example,
    // "/usr/bin:/bin" (13 characters) tries /usr/bin, then /bin, and then start becomes 14 and the
    // loop ends. Empty entries, as in "a::b" or an empty path, are skipped.
    while (start <= search_path.size()) {
        const std::size_t end = std::min(search_path.find(':', start), search_path.size());
        const std::string_view folder = search_path.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = std::string(folder) + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> split_parameters(std::string_view parameters) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // Only the space character separates words, so "a  b" gives {"a", "b"} and a tab stays inside
    // a word.
    while (start < parameters.size()) {
        if (parameters[start] == ' ') {
            ++start;
            continue;
        }
        const std::size_t end = std::min(parameters.find(' ', start), parameters.size());
        words.emplace_back(parameters.substr(start, end - start));
        start = end;
    }
    return words;
}

common::Result<std::vector<std::string>> program_command(const std::filesystem::path& file,
                                                         std::string_view parameters,
                                                         std::string_view search_path) {
    std::vector<std::string> command;
    if (is_windows_program(file)) {
        const auto wine = find_executable("wine", search_path);
        if (!wine) return common::fail("wine is not installed");
        command.push_back(*wine);
    }
    command.push_back(file.string());
    for (auto& word : split_parameters(parameters)) command.push_back(std::move(word));
    return command;
}

}  // namespace halvern::platform::linux_gtk
