#include "src/main/startup.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "src/common/ignore.hpp"
#include "src/common/log_file.hpp"
#include "src/common/utf8_path.hpp"
#include "src/config/launcher_paths.hpp"
#include "src/config/load_configuration.hpp"
#include "src/config/patcher_name.hpp"
#include "src/main/command_line.hpp"
#include "src/main/start_up_log.hpp"
#include "src/main/window_launcher.hpp"
#include "src/patcher/apply/running_launcher.hpp"
#include "src/platform/interrupt_watch.hpp"
#include "src/platform/platform.hpp"
#include "src/platform/running_program.hpp"
#include "src/ui/console_front_end.hpp"
#include "src/ui/console_messages.hpp"
#include "src/webview2/provision_runtime.hpp"

namespace halvern::main {

namespace {

constexpr const char* kLoggerName = "halvern";

// The launcher's own records at Info and above go to standard output; every other logger is off.
common::Status install_logger() {
    if (spdlog::get(kLoggerName)) return common::fail("Failed to initalize the logger");
    spdlog::set_level(spdlog::level::off);
    auto logger = spdlog::stdout_logger_mt(kLoggerName);
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    return {};
}

// Moves into the game folder (the executable's unless the command line names another) and gives it as an
// absolute path.
common::Result<std::filesystem::path> settle_working_directory(const CommandLine& command_line) {
    std::filesystem::path target;
    if (command_line.working_directory) {
        target = common::path_from_utf8(*command_line.working_directory);
    } else if (const auto executable = platform::executable_path();
               executable && executable->has_parent_path()) {
        target = executable->parent_path();
    }
    std::error_code code;
    if (!target.empty()) std::filesystem::current_path(target, code);
    if (code)
        return common::fail(
            common::system_error(code).context("Specified working directory is invalid or inaccessible"));
    auto game_folder = std::filesystem::current_path(code);
    if (code)
        return common::fail(common::system_error(code).context("Failed to resolve the working directory"));
    return game_folder;
}

// A console run says which configuration it uses: without a file, the embedded default's servers are
// asked, which an operator trying the launcher in the wrong folder would not expect.
void announce_configuration_source(const config::LauncherPaths& paths) {
    const std::string folder = common::utf8_of(paths.game_folder);
    const std::string file_name = common::utf8_of(paths.configuration_file.filename());
    if (config::configuration_file_exists(paths.configuration_file)) {
        std::cout << fmt::format(ui::console_messages::kUsingConfigurationFile, file_name, folder)
                  << std::endl;
    } else {
        std::cout << fmt::format(ui::console_messages::kUsingEmbeddedConfiguration, file_name, folder)
                  << std::endl;
    }
}

struct LoadedConfiguration {
    config::LauncherPaths paths;
    config::PatcherConfiguration configuration;
};

// The configuration step: the launcher's paths, its log file, then its configuration. A failure is shown
// in the fatal error box unless `console`.
common::Result<LoadedConfiguration> load_configuration(const std::filesystem::path& game_folder, bool console,
                                                       std::unique_ptr<common::LogFile>& log) {
    const auto paths = config::resolve_launcher_paths(game_folder);
    if (paths) log = start_log_file(*paths);
    auto configuration = paths.and_then([](const config::LauncherPaths& found) {
        return config::load_configuration_from(found.configuration_file);
    });
    if (!configuration) {
        if (!console) {
            const auto name =
                paths.map([](const config::LauncherPaths& found) { return found.patcher_name; });
            platform::show_fatal_error(configuration_failure_message(name, configuration.error()));
        }
        return common::fail(configuration.error());
    }
    return LoadedConfiguration{*paths, std::move(*configuration)};
}

// An update replaced the launcher's executable: the new one is started with the same arguments, from the
// folder this one was started in (where a relative working directory given on the command line leads to
// the same folder), and this one ends. The console follows it to its end and ends with its status; the
// window is gone already, and the new launcher opens its own.
common::Status hand_over_to_new_launcher(const config::LauncherPaths& paths,
                                         const std::filesystem::path& start_folder, int argc,
                                         const char* const* argv, bool console, int& exit_status) {
    std::error_code code;
    if (!start_folder.empty()) std::filesystem::current_path(start_folder, code);
    common::ignore(code, "the new launcher starts in the game folder");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto status = platform::continue_as(paths.executable_file, arguments, console);
    if (!status) {
        auto failure = std::move(status.error()).context("Failed to start the updated launcher");
        if (!console) platform::show_fatal_error(failure.full());
        return common::fail(std::move(failure));
    }
    exit_status = *status;
    return {};
}

}  // namespace

std::string configuration_failure_message(const common::Result<std::string>& patcher_name,
                                          const common::Error& error) {
    const std::string file = patcher_name ? common::utf8_of(config::derived_file_name(*patcher_name, "yml"))
                                          : "Halvern_Launcher.yml";
    return fmt::format("Cannot read {} (it must be in the same folder as the .exe): {}.", file, error.full());
}

namespace {

// The launcher's work; `log` holds the log file once it is open.
common::Status run_launcher(int argc, const char* const* argv, int& exit_status,
                            std::unique_ptr<common::LogFile>& log) {
    exit_status = 0;
    TRY(install_logger());

    const auto parsed = parse_command_line(argc, argv);
    if (const auto* parser_exit = std::get_if<ParserExit>(&parsed)) {
        exit_status = parser_exit->status;
        return {};
    }
    const auto& command_line = std::get<CommandLine>(parsed);

    std::error_code unknown;
    const std::filesystem::path start_folder = std::filesystem::current_path(unknown);
    const auto game_folder = TRY(settle_working_directory(command_line));
    // The console options report on standard error only: a modal box would wait for a click nobody gives.
    const bool console = command_line.update || command_line.apply_patch;
    const auto [paths, configuration] = TRY(load_configuration(game_folder, console, log));
    // What an update that replaced the launcher left of the one it replaced.
    patcher::remove_set_aside_launcher(paths.executable_file);
    if (console) announce_configuration_source(paths);

    if (command_line.update) {
        // Without a key nothing vouches for what the patch servers send; the operator trying the launcher
        // should see that before shipping it.
        if (!configuration.patching.public_key)
            std::cout << ui::console_messages::kUnsignedUpdates << std::endl;
        const auto outcome = ui::run_console_front_end(configuration, paths, ui::RunUpdate{});
        exit_status = outcome.exit_status;
        if (!outcome.launcher_replaced) return {};
        return hand_over_to_new_launcher(paths, start_folder, argc, argv, /*console=*/true, exit_status);
    }
    if (command_line.apply_patch) {
        exit_status =
            ui::run_console_front_end(configuration, paths,
                                      ui::ApplyPatchFile{common::path_from_utf8(*command_line.apply_patch)})
                .exit_status;
        return {};
    }
    // The window watches for no interrupt: Ctrl-C in the terminal that started it ends it.
    platform::release_interrupts();
    // The window's web view needs a runtime; the console front ends above do not.
    if (auto runtime = webview2::ensure_runtime(configuration); !runtime) {
        platform::show_fatal_error(runtime.error().full());
        return runtime;
    }
    spdlog::info("Loaded configuration for \"{}\"", configuration.window.title);
    if (!configuration.patching.public_key) spdlog::warn(ui::console_messages::kUnsignedUpdates);
    if (!TRY(run_window_launcher(configuration, paths))) return {};
    return hand_over_to_new_launcher(paths, start_folder, argc, argv, /*console=*/false, exit_status);
}

}  // namespace

common::Status launcher_main(int argc, const char* const* argv, int& exit_status) {
    std::unique_ptr<common::LogFile> log;
    auto result = run_launcher(argc, argv, exit_status, log);
    if (!result) {
        common::log_to_file(common::LogLevel::Error,
                            "The launcher ends on an error: " + result.error().full());
    } else {
        common::log_to_file(common::LogLevel::Info,
                            fmt::format("The launcher ends with status {}", exit_status));
    }
    return result;
}

int run_process(int argc, const char* const* argv) {
    int exit_status = 0;
    const auto result = launcher_main(argc, argv, exit_status);
    if (!result) {
        std::cerr << "Error: " << result.error().report() << '\n';
        return 1;
    }
    return exit_status;
}

}  // namespace halvern::main
