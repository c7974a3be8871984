#pragma once

// Output files of the tool, written whole or not at all.

#include <filesystem>
#include <functional>

#include "src/common/error.hpp"

namespace halvern::patchtool {

// Runs `write` on a partial file beside `output` and moves it onto `output` only when `write` succeeds,
// so that a failed command leaves no broken output behind, and an existing file as it was.
common::Status write_output(const std::filesystem::path& output,
                            const std::function<common::Status(const std::filesystem::path& partial)>& write);

}  // namespace halvern::patchtool
