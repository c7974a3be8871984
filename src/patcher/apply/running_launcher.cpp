/*
 * Moves the running launcher's file aside to a sibling with ".old" appended, puts the replacement
 * under its name, and later removes the set-aside file with a few retries. RunningLauncher
 * remembers a replacement, so that name no longer counts as the running file.
 */
#include "src/patcher/apply/running_launcher.hpp"

#include <chrono>
#include <thread>

#include "src/common/ignore.hpp"
#include "src/platform/running_program.hpp"

namespace halvern::patcher {

namespace fs = std::filesystem;

namespace {

// Ten tries with nine pauses of 100 ms between them, so just under a second of waiting in all.
constexpr int kRemovalAttempts = 10;
constexpr auto kRemovalPause = std::chrono::milliseconds(100);

}  // namespace

fs::path set_aside_path_of(const fs::path& executable) {
    fs::path set_aside = executable;
    set_aside += ".old";
    return set_aside;
}

void remove_set_aside_launcher(const fs::path& executable) {
    const fs::path set_aside = set_aside_path_of(executable);
    std::error_code code;
    for (int attempt = 1;; ++attempt) {
        // A missing file is no failure.
        fs::remove(set_aside, code);
        if (!code || attempt == kRemovalAttempts) break;
        std::this_thread::sleep_for(kRemovalPause);
    }
    common::ignore(code, "the replaced launcher's file is removed at a later start");
}

bool RunningLauncher::is_running_file(const fs::path& target) const {
    // An empty executable path never matches, so a launcher whose file is not known is never
    // treated as a patch's target.
    return !replaced_ && !executable_.empty() && platform::same_file_name(target, executable_);
}

common::Status RunningLauncher::replace_with(const fs::path& replacement) {
    TRY(platform::replace_running_program(replacement, executable_, set_aside_path_of(executable_)));
    replaced_ = true;
    return {};
}

}  // namespace halvern::patcher
