/*
 * Gives the window drivers their shared helpers. check counts every result in two file-wide
 * counters, which finish reports to the console and to result.txt. The file helpers set up and
 * compare test folders. The window helpers find another process's windows, read their text and
 * bounds, and wait with the driver's own message queue pumped. Program starts a program under test
 * and ends it when it goes out of scope, and SentMessage sends a message from its own thread so
 * the driver can watch a command while it runs.
 */
#include "DriverSupport.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Screenshot.h"
#include "platform/SystemError.h"
#include "platform/WinHandles.h"

namespace driver {

namespace {
// Totals for the whole run; only check adds to them.
int checks = 0, failures = 0;
}  // namespace

// --- Reporting -------------------------------------------------------------------------------

std::string utf8(const std::wstring& text) {
    // An empty text returns early, because a zero length makes the measuring call fail.
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

bool check(bool ok, const std::string& what) {
    ++checks;
    if (!ok) ++failures;
    std::printf("%s %s\n", ok ? "  ok  " : "  FAIL", what.c_str());
    // Flushing after every line keeps the log complete even if the driver hangs or is killed
    // later.
    std::fflush(stdout);
    return ok;
}

bool checkText(const std::wstring& got, const std::wstring& want, const std::string& what) {
    // The received text is always shown; the wanted text is shown only when the two differ.
    return check(got == want, what + ": \"" + utf8(got) + "\"" +
                                  (got == want ? "" : " (want \"" + utf8(want) + "\")"));
}

void section(const char* title) {
    std::printf("== %s\n", title);
    std::fflush(stdout);
}

void note(const std::string& what) {
    std::printf("  ..  %s\n", what.c_str());
    std::fflush(stdout);
}

int failureCount() {
    return failures;
}

int finish(const std::wstring& folder) {
    std::printf("%d checks, %d failed\n", checks, failures);
    const std::wstring resultPath = folder + L"result.txt";
    // Mode "w" overwrites the result of an earlier run. When the file cannot be opened, only the
    // console has the totals.
    if (FILE* result = _wfopen(resultPath.c_str(), L"w")) {
        std::fprintf(result, "%s %d %d\n", failures == 0 ? "PASS" : "FAIL", checks, failures);
        std::fclose(result);
    }
    return failures == 0 ? 0 : 1;
}

// --- The command line ------------------------------------------------------------------------

std::optional<DriverCommandLine> readCommandLine() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return std::nullopt;
    // Frees the argument array with LocalFree on every return path, as CommandLineToArgvW
    // requires.
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> owned(argv, LocalFree);
    if (argc < 2) return std::nullopt;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // argv[0] is the driver itself, argv[1] is the folder for screenshots, and the rest are
    // options.
    DriverCommandLine line{folderOf(self), argv[1], {argv + 2, argv + argc}};
    // The trailing backslash lets folder + name form a path. CreateDirectoryW makes only the last
    // level and fails quietly when the folder exists.
    if (line.shots.back() != L'\\') line.shots += L'\\';
    CreateDirectoryW(line.shots.c_str(), nullptr);
    return line;
}

// --- Files -----------------------------------------------------------------------------------

std::optional<std::string> readFile(const std::wstring& path) {
    const platform::UniqueKernelHandle file(platform::adoptFileHandle(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr)));
    if (!file) return std::nullopt;
    std::string data;
    char buffer[65536];
    DWORD got = 0;
    // Stops at end of file (zero bytes read) or on a read error, and returns what was read so far.
    while (ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        data.append(buffer, got);
    return data;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void makeFolders(const std::wstring& folder) {
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

bool writeFile(const std::wstring& path, const std::string& data) {
    makeFolders(folderOf(path));
    const platform::UniqueKernelHandle file(platform::adoptFileHandle(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
    DWORD written = 0;
    return file &&
           WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
           written == data.size();
}

void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW item;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &item);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = item.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(path);
            } else {
                // Read-only files cannot be deleted, so the attribute is cleared first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &item));
        FindClose(find);
    }
    // The folder is removed only after its contents, since RemoveDirectoryW refuses a folder that
    // is not empty. Failures are not reported.
    RemoveDirectoryW(folder.c_str());
}

std::wstring systemText(DWORD error) {
    const rtl::String text = platform::systemErrorText(error);
    // Copies each UTF-16 unit into wchar_t, which has the same width on Windows.
    return std::wstring(text.begin(), text.end());
}

std::wstring withFullStop(const std::wstring& message) {
    // "Done" gets a full stop, while "Done." (46) and "Done!" (33) are kept as they are.
    return !message.empty() && message.back() <= L'.' ? message : message + L".";
}

// --- Windows from outside --------------------------------------------------------------------

// Keeps the driver's own window responsive while it waits.
void pumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    // The condition is asked first, so one already met returns at once. Unsigned tick subtraction
    // stays correct across the counter's wrap.
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        pumpMessages();
        Sleep(20);
    }
    return true;
}

std::wstring className(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring text(HWND window) {
    wchar_t buffer[1024] = L"";
    // WM_GETTEXT copies at most 1023 characters and a terminating zero, so longer texts are cut.
    SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

void setText(HWND window, const std::wstring& value) {
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
}

// The visible top-level windows of a process with the given class.
std::vector<HWND> topWindows(DWORD process, const wchar_t* windowClass) {
    struct Search {
        DWORD process;
        const wchar_t* windowClass;
        std::vector<HWND> found;
    } search{process, windowClass, {}};
    // A captureless lambda converts to the callback type. The search state travels in LPARAM, and
    // returning TRUE keeps the enumeration going over all windows.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && IsWindowVisible(window) &&
                _wcsicmp(className(window).c_str(), s->windowClass) == 0) {
                s->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForTopWindow(DWORD process, const wchar_t* windowClass, DWORD timeoutMs) {
    HWND found = nullptr;
    waitFor(
        [&] {
            const auto windows = topWindows(process, windowClass);
            // Takes the first match. `found` is reset on each pass, so a timeout returns nullptr.
            found = windows.empty() ? nullptr : windows.front();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> found;
    // EnumChildWindows also visits grandchildren, so nested controls are included.
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

RECT clientBounds(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    // A RECT is two POINTs, so both corners are mapped in one call. For a window without a parent,
    // the rectangle stays in screen coordinates.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string describe(const RECT& r) {
    // The rectangle {10,20,110,45} is written as "10,20 100x25".
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

bool sameBounds(const RECT& r, int left, int top, int width, int height) {
    return r.left == left && r.top == top && r.right - r.left == width &&
           r.bottom - r.top == height;
}

HWND focusOf(DWORD thread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

bool centredOnScreen(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    // Comparing the doubled centre with the screen size avoids halving. On a screen 1024 wide, a
    // window from 312 to 712 gives 1024 - 1024 = 0, and a difference of 2 is one pixel off centre.
    const int dx = (r.left + r.right) - GetSystemMetrics(SM_CXSCREEN);
    const int dy = (r.top + r.bottom) - GetSystemMetrics(SM_CYSCREEN);
    return std::abs(dx) <= 2 && std::abs(dy) <= 2;
}

COLORREF pixelAt(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    const platform::WindowDc screen(nullptr);
    // Reads from the screen DC, so the colour is what is shown there, including any window on top.
    return GetPixel(screen.get(), p.x, p.y);
}

std::wstring folderOf(const std::wstring& path) {
    // Keeps the trailing backslash. A path without one gives npos + 1 = 0, and thus an empty
    // folder.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The default application title: file name without folder, cut at the first full stop, every
// letter after the first in lower case.
std::wstring titleFor(const std::wstring& exePath) {
    // C:\bin\SETUP.Test.exe gives SETUP, which then becomes Setup.
    std::wstring name = exePath.substr(exePath.find_last_of(L'\\') + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1) CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    return name;
}
bool waitUntilIdle(HWND window, DWORD timeoutMs) {
    DWORD_PTR ignored = 0;
    // WM_NULL is answered only when the window's thread takes sent messages in a message loop, and
    // a modal box runs one too.
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &ignored) != 0;
}

MessageBoxParts messageBoxParts(HWND box) {
    MessageBoxParts parts;
    parts.caption = text(box);
    for (HWND child : children(box)) {
        // Buttons are recognised by class and icons by static style. Any other child is taken as
        // the message, and the last such child's text wins.
        if (_wcsicmp(className(child).c_str(), L"Button") == 0)
            parts.buttons.push_back(child);
        else if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            parts.icon = true;
        else
            parts.message = text(child);
    }
    // Sorted by their left edge on screen, since the enumeration order need not match the visual
    // order.
    std::sort(parts.buttons.begin(), parts.buttons.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return parts;
}

HWND buttonWithText(const MessageBoxParts& parts, const std::wstring& caption) {
    for (HWND button : parts.buttons) {
        if (text(button) == caption) return button;
    }
    return nullptr;
}

// --- A program under test --------------------------------------------------------------------

Program::Program(const std::wstring& path, const std::wstring& arguments,
                 const std::wstring& currentFolder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // The path is quoted so spaces survive. CreateProcessW may write into the command line, so it
    // lives in a mutable string.
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    started_ =
        CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &info_);
}

Program::~Program() {
    if (!started_) return;
    // A program that is still running is ended with exit code 99 before its handles are closed.
    if (running()) TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool Program::running() const {
    return started_ && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

long Program::waitForExit(DWORD timeoutMs) {
    if (!started_) return -1;
    const DWORD start = GetTickCount();
    // Pumping meanwhile: the program may wait for the driver's windows to answer.
    while (WaitForSingleObject(info_.hProcess, 20) == WAIT_TIMEOUT) {
        // A timeout returns -1 without ending the program; the destructor does that.
        if (GetTickCount() - start > timeoutMs) return -1;
        pumpMessages();
    }
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
}

HWND waitForMainWindow(const Program& program, const std::wstring& exe) {
    if (!check(program.started(), "start " + utf8(exe))) return nullptr;
    const HWND form = waitForTopWindow(program.process(), L"TInstallerMainForm");
    check(form != nullptr, "the main window appears");
    return form;
}

SentMessage::SentMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
    : thread_([this, window, msg, wParam, lParam] {
          DWORD_PTR ignored = 0;
          SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_NORMAL, 120000, &ignored);
          done_ = true;
      }) {}

// --- Screenshots -----------------------------------------------------------------------------

void screenshot(const std::wstring& folder, HWND window, const wchar_t* name, int margin) {
    RECT r;
    GetWindowRect(window, &r);
    InflateRect(&r, margin, margin);
    // Clamps the rectangle to the screen, so the capture stays within it.
    r.left = std::max(0L, r.left);
    r.top = std::max(0L, r.top);
    r.right = std::min<LONG>(GetSystemMetrics(SM_CXSCREEN), r.right);
    r.bottom = std::min<LONG>(GetSystemMetrics(SM_CYSCREEN), r.bottom);
    const std::wstring path = folder + name;
    check(saveScreenshot(r, path), "screenshot " + utf8(path));
}
}  // namespace driver
