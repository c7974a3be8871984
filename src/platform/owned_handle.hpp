#pragma once

// The one owner of an open handle of the system's: every class that holds a file, a lock or a process
// keeps it in an OwnedHandle and moves by default.

#include <utility>

#include "src/platform/native_handle.hpp"

namespace halvern::platform {

// Closes a handle through the system's own call: a descriptor's close, or CloseHandle.
void close_native_handle(NativeHandle handle) noexcept;

// Holds one handle and gives it to `release` exactly once, when this object goes or is given another
// (closing it unless the owner says otherwise); a move hands the handle over and leaves nothing behind.
template <void (*release)(NativeHandle) noexcept = close_native_handle>
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(NativeHandle handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.take()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.take();
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    explicit operator bool() const { return handle_ != kNoHandle; }
    NativeHandle get() const { return handle_; }

    // Hands the handle to the caller, who releases it from now on.
    NativeHandle take() { return std::exchange(handle_, kNoHandle); }
    // Releases the handle now; nothing is held afterwards.
    void reset() {
        if (handle_ != kNoHandle) release(take());
    }

private:
    NativeHandle handle_ = kNoHandle;
};

}  // namespace halvern::platform
