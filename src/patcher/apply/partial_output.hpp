#pragma once

// Files written whole or not at all.

#include <filesystem>
#include <functional>

#include "src/common/error.hpp"

namespace halvern::patcher {

// Runs `write` on a partial file beside `output` and moves it onto `output` only when `write` succeeds,
// so that a failure leaves no broken file behind, and an existing file as it was.
common::Status write_output(const std::filesystem::path& output,
                            const std::function<common::Status(const std::filesystem::path& partial)>& write);

}  // namespace halvern::patcher
