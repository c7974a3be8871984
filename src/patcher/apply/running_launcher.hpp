#pragma once

// The launcher's own executable, which a patch may replace while it runs: the operator's way to ship a new
// launcher. Windows renames a running program's file but does not replace it, so the running file moves
// aside to "<name>.old", the new file takes its name, and the launcher restarts into it once the update is
// over; the next start removes "<name>.old".

#include <filesystem>

#include "src/common/error.hpp"

namespace halvern::patcher {

// Where the running launcher's file goes when a patch replaces it: "<executable>.old".
std::filesystem::path set_aside_path_of(const std::filesystem::path& executable);

// Removes what a replacement set aside. The launcher that was replaced may still be ending, and Windows
// keeps a running program's file: the removal is tried for about a second, then left to a later start.
void remove_set_aside_launcher(const std::filesystem::path& executable);

class RunningLauncher {
public:
    // `executable`: the launcher's file as resolved at start-up, before anything could move it.
    explicit RunningLauncher(std::filesystem::path executable) : executable_(std::move(executable)) {}

    // Whether a patch's target is the running file, named as the system compares names. Once that file has
    // moved aside, its name holds a file like any other.
    bool is_running_file(const std::filesystem::path& target) const;

    // Puts `replacement`, whose bytes are durable, in place of the running file, which moves aside.
    common::Status replace_with(const std::filesystem::path& replacement);

    // The cache did not record the patch that replaced the launcher, or one after it: a launcher restarted
    // now would apply that patch again and restart again, endlessly. It starts at the next launch instead.
    void hold_restart() { restart_held_ = true; }
    // The running file was replaced and nothing holds the restart back.
    bool restart_due() const { return replaced_ && !restart_held_; }
    bool replaced() const { return replaced_; }

private:
    std::filesystem::path executable_;
    bool replaced_ = false;
    bool restart_held_ = false;
};

}  // namespace halvern::patcher
