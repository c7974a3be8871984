#pragma once

// Starting the game or its setup tool: the argument lists, the parameter text handed to the system, and
// whether the launcher ends after a successful start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/error.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::ui {

enum class Program { Game, Setup };

// The game's arguments for an account: "-t:" and the password, the login name, "server", then the
// configured arguments.
std::vector<std::string> login_arguments(const std::string& login, const std::string& password,
                                         const std::vector<std::string>& play_arguments);

// Why the game cannot be started for this account, or nothing: the game splits its command line again,
// so a login or a password holding white space or a control character would hand it arguments of the
// page's choosing. The reason never repeats the password.
std::optional<std::string> login_refusal(std::string_view login, std::string_view password);

// Each argument preceded by one space, with no quoting: empty without arguments.
std::string parameter_text(const std::vector<std::string>& arguments);

// The game ends the launcher unless configured not to; the setup tool only when configured to.
bool ends_launcher_after_start(Program program, std::optional<bool> exit_on_success);

// Starts `path` (relative to the game folder) with `arguments` and does not wait for it.
// Error: "strings passed to WinAPI cannot contain NULs" when the path or an argument holds a NUL character.
common::Result<platform::StartOutcome> launch_program(platform::WindowShell& shell,
                                                      const std::filesystem::path& game_folder,
                                                      const std::string& path,
                                                      const std::vector<std::string>& arguments);

}  // namespace halvern::ui
