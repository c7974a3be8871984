/*
 * Builds the game's login arguments, joins arguments into the one unquoted parameter text the
 * system takes, and starts a program from the game folder. login_refusal guards login_arguments:
 * since parameter_text quotes nothing, a space or control character in a login or password would
 * become an argument boundary. launch_program refuses a NUL anywhere before handing the path and
 * text to the window shell.
 */
#include "src/ui/program_launch.hpp"

#include <filesystem>
#include <utility>

#include "src/common/utf8_path.hpp"
#include "src/ui/window_messages.hpp"

namespace halvern::ui {

namespace {

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Unicode's white space and control characters (C0, DEL, C1).
bool is_white_space_or_control(char32_t c) {
    // Covers every code point up to and including space (C0), DEL through U+00A0 (so all of C1
    // too), and the Unicode space separators and line and paragraph separators above them.
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point whose UTF-8 form starts at `text[at]`, and the length of that form; a byte that starts
// no complete form stands for itself.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte fixes the length: 0xC3 gives 2. A stray continuation byte such as 0x85 is
    // below 0xC0 and so is read as the single code point 0x85, a C1 control, which the login check
    // then refuses.
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 1 || at + length > text.size()) return {lead, 1};
    // Keeps only the lead byte's payload bits: for C3 A9 that is 0x03, and the loop adds 0x29 from
    // the next byte, giving (0x03 << 6) | 0x29 = 0xE9.
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {code_point, length};
}

bool holds_white_space_or_control(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [code_point, length] = code_point_at(text, at);
        if (is_white_space_or_control(code_point)) return true;
        at += length;
    }
    return false;
}

}  // namespace

std::vector<std::string> login_arguments(const std::string& login, const std::string& password,
                                         const std::vector<std::string>& play_arguments) {
    std::vector<std::string> arguments{"-t:" + password, login, "server"};
    arguments.insert(arguments.end(), play_arguments.begin(), play_arguments.end());
    return arguments;
}

std::optional<std::string> login_refusal(std::string_view login, std::string_view password) {
    if (holds_white_space_or_control(login)) return window_messages::kLoginRefused;
    if (holds_white_space_or_control(password)) return window_messages::kPasswordRefused;
    return std::nullopt;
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
    // Unset gives true for Game and false for Setup.
    return exit_on_success.value_or(program == Program::Game);
}

common::Result<platform::StartOutcome> launch_program(platform::WindowShell& shell,
                                                      const std::filesystem::path& game_folder,
                                                      const std::string& path,
                                                      const std::vector<std::string>& arguments) {
    const auto file = game_folder / common::path_from_utf8(path);
    const auto parameters = parameter_text(arguments);
    // The system takes NUL-terminated strings, so an embedded NUL would cut the path or the
    // parameters short; the path is checked in its UTF-8 form.
    if (holds_nul(common::utf8_of(file)) || holds_nul(parameters))
        return common::fail("strings passed to WinAPI cannot contain NULs");
    return shell.start_program(file, parameters);
}

}  // namespace halvern::ui
