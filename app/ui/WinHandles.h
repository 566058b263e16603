#pragma once
// Move-only owners for the Win32 handles the UI layer creates: GDI objects, icons, device
// contexts, windows, shell item lists and kernel handles (files, tokens). Each one releases its
// handle exactly once.

#include <windows.h>
#include <shlobj.h>

#include <utility>

namespace ui {

// Owns one handle; Traits names its null value and how it is released.
template <class Traits>
class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Handle{}; }
    Handle release() { return std::exchange(handle_, Handle{}); }
    void reset(Handle handle = Handle{}) {
        if (handle_ != Handle{}) Traits::close(handle_);
        handle_ = handle;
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

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null: held here as empty.
inline UniqueKernelHandle adoptFileHandle(HANDLE handle) {
    return UniqueKernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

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

}  // namespace ui
