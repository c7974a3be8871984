/*
 * Records each variable's value the first time set or unset touches it, and the destructor puts
 * every recorded variable back: set again to its saved text, or unset if it had none. Because a
 * variable is recorded only on its first touch, one changed several times in a test returns to its
 * value from before the test, not to an intermediate one. Copying is deleted so that one saved set
 * is restored only once.
 */
#pragma once

// Environment variables set or unset for one test, given back as they were when the test ends.

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace halvern::webview2::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        // Keeps the first reading only; a second save would record the test's own value and
        // restore that.
        if (saved_.count(name) != 0) return;
        const char* value = ::getenv(name.c_str());
        saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace halvern::webview2::testing
