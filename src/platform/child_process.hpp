#pragma once

// Programs started and waited for by the launcher (and by its tests, which play the player killing it).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/common/error.hpp"
#include "src/platform/owned_handle.hpp"

namespace halvern::platform {

// Waits for a child that was not waited for, so none is left behind, then closes its handle.
void wait_for_child(NativeHandle process) noexcept;

class ChildProcess {
public:
    // Starts `program` with `arguments`, inheriting the standard streams and the working directory.
    static common::Result<ChildProcess> start(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;

    // Ends the child at once, as a crash or power loss would, with no chance to clean up.
    void kill();
    // Waits for the child to end; its exit status, or -1 when it was killed. Error: the system's, when the
    // child cannot be waited for.
    common::Result<int> wait();
    // The exit status as `wait` gives it if the child has ended, nothing while it runs.
    std::optional<int> try_wait();

private:
    explicit ChildProcess(NativeHandle handle) : handle_(handle) {}
    OwnedHandle<wait_for_child> handle_;
};

}  // namespace halvern::platform
