#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "src/platform/child_process.hpp"

extern char** environ;

namespace halvern::platform {

common::Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t id = -1;
    const int result = ::posix_spawn(&id, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (result != 0) return common::fail(common::system_error({result, std::generic_category()}));
    return ChildProcess(id);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (handle_ > 0) (void)wait();
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (handle_ > 0) (void)wait();
}

void ChildProcess::kill() {
    if (handle_ > 0) ::kill(static_cast<pid_t>(handle_), SIGKILL);
}

namespace {

int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

common::Result<int> ChildProcess::wait() {
    if (handle_ <= 0) return -1;
    int status = 0;
    pid_t ended = -1;
    while ((ended = ::waitpid(static_cast<pid_t>(handle_), &status, 0)) < 0 && errno == EINTR) {
    }
    handle_ = kNoHandle;
    if (ended < 0) return common::fail(common::system_error({errno, std::generic_category()}));
    return exit_status(status);
}

std::optional<int> ChildProcess::try_wait() {
    if (handle_ <= 0) return -1;
    int status = 0;
    const pid_t ended = ::waitpid(static_cast<pid_t>(handle_), &status, WNOHANG);
    if (ended == 0 || (ended < 0 && errno == EINTR)) return std::nullopt;
    handle_ = kNoHandle;
    return exit_status(status);
}

}  // namespace halvern::platform
