#include <algorithm>
#include <string>
#include <vector>

#include "src/main/startup.hpp"
#include "src/platform/interrupt_watch.hpp"
#include "src/platform/process_arguments.hpp"

namespace {

// The options that print their outcome need a console even when the launcher was built as a window program.
bool prints_to_console(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "--update" || argument == "--apply" || argument.starts_with("--apply=") ||
               argument == "--help" || argument == "-h" || argument == "--version";
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can start a thread, so that Ctrl-C reaches the console front end's watch.
    halvern::platform::hold_interrupts();
    const std::vector<std::string> arguments = halvern::platform::utf8_arguments(argc, argv);
    if (prints_to_console(arguments)) halvern::platform::attach_to_parent_console();
    std::vector<const char*> pointers;
    for (const auto& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    return halvern::main::run_process(static_cast<int>(arguments.size()), pointers.data());
}
