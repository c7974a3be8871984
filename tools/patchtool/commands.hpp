/*
 * Declares one adder per patchtool subcommand and gathers them all in kCommands, so that a caller
 * can register the whole command line by calling each adder in turn with one CLI::App and one
 * CommandRun. Each adder registers its subcommand and, once parsing chooses it, stores its run in
 * chosen.
 */
#pragma once

// The subcommands of patchtool, one file each.

#include <array>

#include "tools/patchtool/command.hpp"

namespace halvern::patchtool {

void add_info_command(CLI::App& app, CommandRun& chosen);
void add_list_command(CLI::App& app, CommandRun& chosen);
void add_extract_command(CLI::App& app, CommandRun& chosen);
void add_verify_command(CLI::App& app, CommandRun& chosen);
void add_make_thor_command(CLI::App& app, CommandRun& chosen);
void add_make_grf_command(CLI::App& app, CommandRun& chosen);
void add_diff_command(CLI::App& app, CommandRun& chosen);
void add_apply_command(CLI::App& app, CommandRun& chosen);
void add_repack_command(CLI::App& app, CommandRun& chosen);
void add_convert_command(CLI::App& app, CommandRun& chosen);
void add_keygen_command(CLI::App& app, CommandRun& chosen);
void add_sign_list_command(CLI::App& app, CommandRun& chosen);
void add_verify_list_command(CLI::App& app, CommandRun& chosen);
void add_publish_command(CLI::App& app, CommandRun& chosen);

// The subcommands are registered in this order; a new command needs its adder both declared above
// and listed here.
inline constexpr std::array kCommands = {
    &add_info_command,        &add_list_command,     &add_extract_command, &add_verify_command,
    &add_make_thor_command,   &add_make_grf_command, &add_diff_command,    &add_apply_command,
    &add_repack_command,      &add_convert_command,  &add_keygen_command,  &add_sign_list_command,
    &add_verify_list_command, &add_publish_command,
};

}  // namespace halvern::patchtool
