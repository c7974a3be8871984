#pragma once

#include <optional>
#include <string>
#include <variant>

namespace halvern::main {

struct CommandLine {
    std::optional<std::string> working_directory;
    // Runs one update without a window.
    bool update = false;
    // Applies one patch file without a window.
    std::optional<std::string> apply_patch;
};

// The parser ended the process's work itself (help, version or a usage error) with this status.
struct ParserExit {
    int status;
};

// Parses the arguments; help, version and usage errors are printed here.
std::variant<CommandLine, ParserExit> parse_command_line(int argc, const char* const* argv);

}  // namespace halvern::main
