#pragma once
// Move-only owners for the Win32 and COM resources every layer holds: kernel handles (files,
// folders, tokens), registry keys, GDI objects, icons, device contexts, windows, shell item
// lists, COM interface pointers and buffers the system allocated. Each releases what it holds
// exactly once when it goes out of scope, on every path, exceptions included. Copies are
// deleted; ownership moves.

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <utility>

namespace platform {

// Owns one handle; Traits names the handle type and how it is released. The empty value is the
// type's null.
template <class Traits>
class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Handle{}; }

    // Releases the handle held so far and hands out the empty slot to an API that opens a new
    // one.
    Handle* receive() noexcept {
        reset();
        return &handle_;
    }
    Handle release() noexcept { return std::exchange(handle_, Handle{}); }
    void reset(Handle handle = Handle{}) noexcept {
        const Handle old = std::exchange(handle_, handle);
        if (old != Handle{}) Traits::close(old);
    }

  private:
    Handle handle_{};
};

template <class T>
struct GdiObjectTraits {
    using Handle = T;
    static void close(T handle) { DeleteObject(handle); }
};
struct IconTraits {
    using Handle = HICON;
    static void close(HICON handle) { DestroyIcon(handle); }
};
struct MemoryDcTraits {
    using Handle = HDC;
    static void close(HDC handle) { DeleteDC(handle); }
};
struct WindowTraits {
    using Handle = HWND;
    static void close(HWND handle) { DestroyWindow(handle); }
};
struct ItemIdListTraits {
    using Handle = PIDLIST_ABSOLUTE;
    static void close(PIDLIST_ABSOLUTE handle) { CoTaskMemFree(handle); }
};
struct CoTaskTextTraits {
    using Handle = PWSTR;
    static void close(PWSTR handle) { CoTaskMemFree(handle); }
};
struct KernelHandleTraits {
    using Handle = HANDLE;
    static void close(HANDLE handle) { CloseHandle(handle); }
};
struct FindHandleTraits {
    using Handle = HANDLE;
    static void close(HANDLE handle) { FindClose(handle); }
};
struct RegKeyTraits {
    using Handle = HKEY;
    static void close(HKEY handle) { RegCloseKey(handle); }
};

using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;
using UniqueBrush = UniqueHandle<GdiObjectTraits<HBRUSH>>;
using UniquePen = UniqueHandle<GdiObjectTraits<HPEN>>;
using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using UniqueRegion = UniqueHandle<GdiObjectTraits<HRGN>>;
using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueItemIdList = UniqueHandle<ItemIdListTraits>;
using UniqueCoTaskText = UniqueHandle<CoTaskTextTraits>;
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

// CreateFileW and FindFirstFileW report failure as INVALID_HANDLE_VALUE, not as null: held here
// as empty.
inline UniqueKernelHandle adoptFileHandle(HANDLE handle) {
    return UniqueKernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}
inline UniqueFindHandle adoptFindHandle(HANDLE handle) {
    return UniqueFindHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// An open registry key, closed with RegCloseKey. Never give it a predefined root key such as
// HKEY_CURRENT_USER: those are not ours to close.
class RegKey : public UniqueHandle<RegKeyTraits> {
  public:
    using UniqueHandle::UniqueHandle;

    // RegOpenKeyExW of `subkey` below `parent`; the key is never created. Returns the API's
    // status; on failure this wrapper is left empty.
    LSTATUS open(HKEY parent, const wchar_t* subkey, REGSAM access) noexcept {
        HKEY opened = nullptr;
        const LSTATUS status = RegOpenKeyExW(parent, subkey, 0, access, &opened);
        reset(status == ERROR_SUCCESS ? opened : nullptr);
        return status;
    }
    // RegCreateKeyExW of `subkey` below `parent`, non-volatile: an existing key is opened, a
    // missing one is created empty. Returns the API's status; on failure this wrapper is empty.
    LSTATUS create(HKEY parent, const wchar_t* subkey, REGSAM access) noexcept {
        HKEY opened = nullptr;
        const LSTATUS status = RegCreateKeyExW(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                               access, nullptr, &opened, nullptr);
        reset(status == ERROR_SUCCESS ? opened : nullptr);
        return status;
    }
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

  private:
    I* p_ = nullptr;
};

// A buffer the system allocated with LocalAlloc (FormatMessageW with ALLOCATE_BUFFER, ...).
struct LocalFreeDeleter {
    void operator()(void* p) const noexcept { LocalFree(p); }
};
template <class T>
using LocalPtr = std::unique_ptr<T, LocalFreeDeleter>;

// A window's device context from GetDC or GetWindowDC, given back on scope exit.
class WindowDc {
  public:
    enum class Area { Client, Window };
    explicit WindowDc(HWND window, Area area = Area::Client)
        : window_(window), dc_(area == Area::Client ? GetDC(window) : GetWindowDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    HDC get() const { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// BeginPaint/EndPaint for one WM_PAINT.
class PaintScope {
  public:
    explicit PaintScope(HWND window) : window_(window) { BeginPaint(window_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    ~PaintScope() { EndPaint(window_, &paint_); }
    HDC dc() const { return paint_.hdc; }

  private:
    HWND window_;
    PAINTSTRUCT paint_{};
};

// Selects a GDI object into a DC for one scope and puts the previous one back.
class SelectedObject {
  public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() { SelectObject(dc_, previous_); }

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace platform
