#pragma once

// Small COM helpers: an owning interface pointer, reference-counted objects of the launcher's own, and
// completion and event handlers that forward to a function.

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace halvern::platform::windows::webview2 {

// Owns one reference to a COM object.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    // From a pointer to a derived type, taking over its reference.
    template <typename Derived>
    requires(!std::is_same_v<Derived, Interface> && std::is_convertible_v<Derived*, Interface*>)
        ComPtr(ComPtr<Derived>&& other)
    noexcept : pointer_(other.detach()) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() {
        if (pointer_) pointer_->Release();
    }

    // Takes over a reference the caller already holds.
    static ComPtr adopt(Interface* pointer) {
        ComPtr owned;
        owned.pointer_ = pointer;
        return owned;
    }
    // Adds a reference of its own to a borrowed pointer.
    static ComPtr share(Interface* pointer) {
        if (pointer) pointer->AddRef();
        return adopt(pointer);
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Gives up the reference without releasing it.
    Interface* detach() { return std::exchange(pointer_, nullptr); }
    // For out parameters: releases what is held and gives the slot to fill.
    Interface** put() {
        *this = ComPtr();
        return &pointer_;
    }

    // The object's `Other` interface, or nothing.
    template <typename Other>
    ComPtr<Other> query() const {
        ComPtr<Other> other;
        if (pointer_) pointer_->QueryInterface(Other::kIid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    Interface* pointer_ = nullptr;
};

// A COM object of the launcher's own implementing the single interface `Interface`, which carries its
// identifier as `kIid`. It frees itself when its last reference goes.
template <typename Interface>
class ComObject : public Interface {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::kIid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

// Creates a ComObject of type `Object`; the pointer holds its first reference.
template <typename Object, typename... Arguments>
ComPtr<Object> make_com_object(Arguments&&... arguments) {
    return ComPtr<Object>::adopt(new Object(std::forward<Arguments>(arguments)...));
}

// A handler whose Invoke(arguments…) calls a function; the result of Invoke is always S_OK.
template <typename Interface, typename... Arguments>
class Handler final : public ComObject<Interface> {
public:
    explicit Handler(std::function<void(Arguments...)> invoke) : invoke_(std::move(invoke)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
        invoke_(arguments...);
        return S_OK;
    }

private:
    std::function<void(Arguments...)> invoke_;
};

}  // namespace halvern::platform::windows::webview2
