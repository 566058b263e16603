#pragma once
// Move-only owners for the Win32 and COM resources that the shell layer and the installer
// window hold: registry keys, COM interface pointers and LocalAlloc'd buffers. Each releases
// what it holds when it goes out of scope, on every path, exceptions included. Copies are
// deleted; ownership moves.

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <utility>

#include "shell/ShellErrors.h"

namespace shell {

// An open registry key, closed with RegCloseKey. Never give it a predefined root key such as
// HKEY_CURRENT_USER: those are not ours to close.
class RegKey {
  public:
    RegKey() = default;
    explicit RegKey(HKEY key) noexcept : key_(key) {}
    RegKey(RegKey&& other) noexcept : key_(other.release()) {}
    RegKey& operator=(RegKey&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() { reset(); }

    // RegOpenKeyExW of `subkey` below `parent`; the key is never created. Returns the API's
    // status; on failure this wrapper is left empty.
    LSTATUS open(HKEY parent, const wchar_t* subkey, REGSAM access) noexcept {
        reset();
        HKEY opened = nullptr;
        const LSTATUS status = RegOpenKeyExW(parent, subkey, 0, access, &opened);
        if (status == ERROR_SUCCESS) key_ = opened;
        return status;
    }
    // RegCreateKeyExW of `subkey` below `parent`, non-volatile: an existing key is opened, a
    // missing one is created empty. Returns the API's status; on failure this wrapper is empty.
    LSTATUS create(HKEY parent, const wchar_t* subkey, REGSAM access) noexcept {
        reset();
        HKEY opened = nullptr;
        const LSTATUS status = RegCreateKeyExW(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                               access, nullptr, &opened, nullptr);
        if (status == ERROR_SUCCESS) key_ = opened;
        return status;
    }

    HKEY get() const noexcept { return key_; }
    explicit operator bool() const noexcept { return key_ != nullptr; }

    // Closes the key held so far and hands out the empty slot to an API that opens a new one.
    HKEY* receive() noexcept {
        reset();
        return &key_;
    }
    HKEY release() noexcept { return std::exchange(key_, nullptr); }
    void reset(HKEY key = nullptr) noexcept {
        const HKEY old = std::exchange(key_, key);
        if (old) RegCloseKey(old);
    }

  private:
    HKEY key_ = nullptr;
};

// One counted reference to a COM interface, released with Release().
template <class I>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes over a reference the caller already holds (no AddRef).
    explicit ComPtr(I* adopted) noexcept : p_(adopted) {}
    ComPtr(ComPtr&& other) noexcept : p_(other.release()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    I* get() const noexcept { return p_; }
    I* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Releases the reference held so far and hands out the empty slot to an API that returns
    // a new one (CoCreateInstance, QueryInterface).
    I** receive() noexcept {
        reset();
        return &p_;
    }
    void** receiveVoid() noexcept { return reinterpret_cast<void**>(receive()); }
    I* release() noexcept { return std::exchange(p_, nullptr); }
    void reset(I* adopted = nullptr) noexcept {
        I* const old = std::exchange(p_, adopted);
        if (old) old->Release();
    }

    // The object's interface J, or an empty pointer when the object has none (or this is empty).
    template <class J>
    ComPtr<J> query() const noexcept {
        if (!p_) return {};
        J* raw = nullptr;
        if (FAILED(p_->QueryInterface(__uuidof(J), reinterpret_cast<void**>(&raw))) || !raw) {
            return {};
        }
        return ComPtr<J>(raw);
    }
    // As query(), but an object without J raises EInterfaceNotSupported.
    template <class J>
    ComPtr<J> require() const {
        ComPtr<J> result = query<J>();
        if (!result) throw EInterfaceNotSupported();
        return result;
    }

  private:
    I* p_ = nullptr;
};

// A buffer the system allocated with LocalAlloc (FormatMessageW with ALLOCATE_BUFFER, ...).
struct LocalFreeDeleter {
    void operator()(void* p) const noexcept { LocalFree(p); }
};
template <class T>
using LocalPtr = std::unique_ptr<T, LocalFreeDeleter>;

}  // namespace shell
