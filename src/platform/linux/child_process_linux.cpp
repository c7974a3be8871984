#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/child_process.hpp"
#include "src/platform/linux/descriptor_linux.hpp"

extern char** environ;

namespace halvern::platform {
namespace {

common::Error error_of(int code) { return common::system_error({code, std::generic_category()}); }

// The system calls themselves: the C library's declarations of their wrappers lack C linkage in some
// releases.
int open_process_descriptor(pid_t id) { return static_cast<int>(::syscall(SYS_pidfd_open, id, 0)); }
void send_kill(int process) { ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0); }

// The exit status a child reports, or -1 when a signal ended it.
int exit_status(const siginfo_t& ended) { return ended.si_code == CLD_EXITED ? ended.si_status : -1; }

// Waits for the child behind a process descriptor to end, then closes the descriptor.
common::Result<int> wait_then_close(NativeHandle process) {
    const OwnedHandle<> descriptor(process);
    siginfo_t ended{};
    while (::waitid(P_PIDFD, static_cast<id_t>(descriptor_of(descriptor)), &ended, WEXITED) < 0) {
        if (errno != EINTR) return common::fail(error_of(errno));
    }
    return exit_status(ended);
}

}  // namespace

void wait_for_child(NativeHandle process) noexcept { (void)wait_then_close(process); }

common::Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t id = -1;
    const int result = ::posix_spawn(&id, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (result != 0) return common::fail(error_of(result));
    // A child not yet waited for keeps its id, so the descriptor names this child and no other.
    const int process = open_process_descriptor(id);
    if (process < 0) {
        const int code = errno;
        ::kill(id, SIGKILL);
        while (::waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
        }
        return common::fail(error_of(code));
    }
    return ChildProcess(process);
}

void ChildProcess::kill() {
    if (handle_) send_kill(descriptor_of(handle_));
}

common::Result<int> ChildProcess::wait() {
    if (!handle_) return -1;
    return wait_then_close(handle_.take());
}

std::optional<int> ChildProcess::try_wait() {
    if (!handle_) return -1;
    siginfo_t ended{};
    const int result =
        ::waitid(P_PIDFD, static_cast<id_t>(descriptor_of(handle_)), &ended, WEXITED | WNOHANG);
    if ((result == 0 && ended.si_pid == 0) || (result < 0 && errno == EINTR)) return std::nullopt;
    close_native_handle(handle_.take());  // the child is gone: nothing is left to wait for
    return exit_status(ended);
}

}  // namespace halvern::platform
