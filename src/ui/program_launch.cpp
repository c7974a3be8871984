#include "src/ui/program_launch.hpp"

#include <filesystem>

#include "src/common/utf8_path.hpp"

namespace halvern::ui {

namespace {

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

std::vector<std::string> login_arguments(const std::string& login, const std::string& password,
                                         const std::vector<std::string>& play_arguments) {
    std::vector<std::string> arguments{"-t:" + password, login, "server"};
    arguments.insert(arguments.end(), play_arguments.begin(), play_arguments.end());
    return arguments;
}

std::string parameter_text(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        text += ' ';
        text += argument;
    }
    return text;
}

bool ends_launcher_after_start(Program program, std::optional<bool> exit_on_success) {
    return exit_on_success.value_or(program == Program::Game);
}

common::Result<platform::StartOutcome> launch_program(platform::WindowShell& shell,
                                                      const std::filesystem::path& game_folder,
                                                      const std::string& path,
                                                      const std::vector<std::string>& arguments) {
    const auto file = game_folder / common::path_from_utf8(path);
    const auto parameters = parameter_text(arguments);
    if (holds_nul(common::utf8_of(file)) || holds_nul(parameters))
        return common::fail("strings passed to WinAPI cannot contain NULs");
    return shell.start_program(file, parameters);
}

}  // namespace halvern::ui
