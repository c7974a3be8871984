#pragma once

// A shell script playing the runtime installer: it writes its arguments to a log, optionally installs a
// runtime (a version folder with the marker) under an install root, and exits with a chosen code.

#include <filesystem>
#include <fstream>
#include <string>

namespace halvern::webview2::testing {

inline std::string fake_installer_script(const std::filesystem::path& log,
                                         const std::filesystem::path& installs_into, int exit_code) {
    std::string script = "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\n";
    if (!installs_into.empty()) {
        const auto folder = installs_into / "109.0.1518.140";
        script +=
            "mkdir -p '" + folder.string() + "' && : > '" + (folder / "msedgewebview2.exe").string() + "'\n";
    }
    return script + "exit " + std::to_string(exit_code) + "\n";
}

inline void write_fake_installer(const std::filesystem::path& path, const std::string& script) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << script;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace halvern::webview2::testing
