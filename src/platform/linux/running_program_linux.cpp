#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "src/platform/running_program.hpp"
#include "src/platform/storage_sync.hpp"

extern char** environ;

namespace halvern::platform {
namespace {

namespace fs = std::filesystem;

common::Error error_of(int code) { return common::system_error({code, std::generic_category()}); }

// The program's name first, then its arguments, as the process API takes them.
class ArgumentVector {
public:
    ArgumentVector(const fs::path& program, const std::vector<std::string>& arguments)
        : words_{program.string()} {
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        for (auto& word : words_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    char* const* get() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

}  // namespace

bool same_file_name(const fs::path& first, const fs::path& second) {
    return first.lexically_normal() == second.lexically_normal();
}

common::Status replace_running_program(const fs::path& replacement, const fs::path& program,
                                       const fs::path& set_aside) {
    struct stat running {};
    if (::stat(program.c_str(), &running) != 0) return common::fail(error_of(errno));
    if (::chmod(replacement.c_str(), running.st_mode & 0777) != 0) return common::fail(error_of(errno));
    // A stale file under the second name goes first. A file system without hard links does without it.
    std::error_code ignored;
    fs::remove(set_aside, ignored);
    const bool linked = ::link(program.c_str(), set_aside.c_str()) == 0;
    if (::rename(replacement.c_str(), program.c_str()) != 0) {
        const int code = errno;
        if (linked) ::unlink(set_aside.c_str());
        return common::fail(error_of(code));
    }
    if (const auto code = sync_entry(program)) return common::fail(common::system_error(code));
    return {};
}

common::Result<int> continue_as(const fs::path& program, const std::vector<std::string>& arguments,
                                bool follow) {
    ArgumentVector argv(program, arguments);
    // What this process printed comes before what the program prints.
    std::fflush(nullptr);
    if (follow) {
        ::execve(program.c_str(), argv.get(), environ);
        return common::fail(error_of(errno));
    }
    // Left to the system to reap: this process ends next.
    pid_t id = -1;
    if (const int result = ::posix_spawn(&id, program.c_str(), nullptr, nullptr, argv.get(), environ))
        return common::fail(error_of(result));
    return 0;
}

}  // namespace halvern::platform
