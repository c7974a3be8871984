#include "src/main/startup.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "src/common/utf8_path.hpp"
#include "src/config/load_configuration.hpp"
#include "src/config/patcher_name.hpp"
#include "src/main/command_line.hpp"
#include "src/main/window_launcher.hpp"
#include "src/platform/platform.hpp"
#include "src/ui/console_front_end.hpp"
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

common::Status settle_working_directory(const CommandLine& command_line) {
    std::filesystem::path target;
    if (command_line.working_directory) {
        target = *command_line.working_directory;
    } else {
        const auto executable = platform::executable_path();
        if (!executable || !executable->has_parent_path()) return {};
        target = executable->parent_path();
    }
    std::error_code code;
    std::filesystem::current_path(target, code);
    if (code)
        return common::fail(
            common::system_error(code).context("Specified working directory is invalid or inaccessible"));
    return {};
}

// A console run says which configuration it uses: without a file, the embedded default's servers are
// asked, which an operator trying the launcher in the wrong folder would not expect.
void announce_configuration_source() {
    const auto name = config::patcher_name();
    if (!name) return;
    std::error_code code;
    const std::string folder = common::utf8_of(std::filesystem::current_path(code));
    const std::string file_name = common::utf8_of(config::derived_file_name(*name, "yml"));
    if (config::configuration_file_in({}, *name)) {
        std::cout << "Using the configuration file '" << file_name << "' in '" << folder << "'." << std::endl;
    } else {
        std::cout << "Using the embedded default configuration: there is no '" << file_name << "' in '"
                  << folder << "'." << std::endl;
    }
}

common::Result<config::PatcherConfiguration> load_configuration_or_show() {
    const auto name = config::patcher_name();
    auto configuration = name.and_then([](const std::string& found) {
        return config::load_configuration_from(std::filesystem::path(), found);
    });
    if (!configuration)
        platform::show_fatal_error(configuration_failure_message(name, configuration.error()));
    return configuration;
}

}  // namespace

std::string configuration_failure_message(const common::Result<std::string>& patcher_name,
                                          const common::Error& error) {
    const std::string file = patcher_name ? common::utf8_of(config::derived_file_name(*patcher_name, "yml"))
                                          : "Halvern_Launcher.yml";
    return fmt::format("Cannot read {} (it must be in the same folder as the .exe): {}.", file, error.full());
}

common::Status launcher_main(int argc, const char* const* argv, int& exit_status) {
    exit_status = 0;
    TRY(install_logger());

    const auto parsed = parse_command_line(argc, argv);
    if (const auto* parser_exit = std::get_if<ParserExit>(&parsed)) {
        exit_status = parser_exit->status;
        return {};
    }
    const auto& command_line = std::get<CommandLine>(parsed);

    TRY(settle_working_directory(command_line));
    // The console options report on standard error only: a modal box would wait for a click nobody gives.
    const bool console = command_line.update || command_line.apply_patch;
    const auto configuration = TRY(console ? config::load_configuration() : load_configuration_or_show());
    if (console) announce_configuration_source();

    if (command_line.update) {
        exit_status = ui::run_console_front_end(configuration, ui::RunUpdate{});
        return {};
    }
    if (command_line.apply_patch) {
        exit_status = ui::run_console_front_end(configuration, ui::ApplyPatchFile{*command_line.apply_patch});
        return {};
    }
    // The window's web view needs a runtime; the console front ends above do not.
    if (auto runtime = webview2::ensure_runtime(configuration); !runtime) {
        platform::show_fatal_error(runtime.error().full());
        return runtime;
    }
    spdlog::info("Loaded configuration for \"{}\"", configuration.window.title);
    return run_window_launcher(configuration);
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
