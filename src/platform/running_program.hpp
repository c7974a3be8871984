#pragma once

// The running program's own file: compared with other names, replaced while it runs, and the process handed
// over to the program that replaced it.

#include <filesystem>
#include <string>
#include <vector>

#include "src/common/error.hpp"

namespace halvern::platform {

// Whether two paths name the same file as the system compares names: exactly on Linux, ignoring letter case
// on Windows (as its file systems do).
bool same_file_name(const std::filesystem::path& first, const std::filesystem::path& second);

// Puts `replacement`, complete and durable, in the place of `program`, the file of a program that runs, and
// keeps the running file under the name `set_aside`. Windows renames a running program's file but neither
// replaces nor deletes it, so the running file is renamed to `set_aside` first and `replacement` to
// `program` next, both written through: only a process killed between these two calls leaves no file at
// `program`, and a failure of the second puts the running file back. Linux replaces the name in one rename,
// so `program` always names the old file or the new one; `set_aside` is then a second name of the running
// file. The new file gets the running file's permissions.
common::Status replace_running_program(const std::filesystem::path& replacement,
                                       const std::filesystem::path& program,
                                       const std::filesystem::path& set_aside);

// Starts `program` with `arguments` (its own name not included) to carry on the work of the running
// program, with the same working directory and environment. With `follow`, the caller's caller sees the
// program as if it were this one: Linux runs it in this process (the call returns only on failure), Windows
// starts it with this process's standard streams and gives its exit status once it has ended. Without
// `follow` it is started on its own and the call gives 0 at once. Either way the caller ends next.
common::Result<int> continue_as(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments, bool follow);

}  // namespace halvern::platform
