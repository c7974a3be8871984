/*
 * Records each variable's value the first time set or unset touches it, and the destructor writes
 * every recorded value back, or unsets the variable if it had none. A test may therefore change
 * one variable several times and still get back the value from before its first change.
 */
#pragma once

// Environment variables set or unset for one test, given back as they were when the test ends.

#include <map>
#include <optional>
#include <string>

#include "src/platform/environment.hpp"

namespace halvern::webview2::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                (void)platform::set_environment_variable(name, *value);
            } else {
                (void)platform::unset_environment_variable(name);
            }
        }
    }

    void set(const std::string& name, const std::string& value) {
        save(name);
        (void)platform::set_environment_variable(name, value);
    }
    void unset(const std::string& name) {
        save(name);
        (void)platform::unset_environment_variable(name);
    }

private:
    void save(const std::string& name) {
        // Only the first save counts. A later one would record the test's own value, and the end
        // of the test would restore that instead.
        if (saved_.count(name) != 0) return;
        saved_[name] = platform::environment_variable(name);
    }
    // std::nullopt stands for a variable that was unset before the test touched it.
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace halvern::webview2::testing
