#pragma once
// What the window drivers share: reporting checks, waiting, reaching another program's windows
// from outside, starting the programs under test, and screenshots. A driver runs inside Wine's
// own desktop (run-window-tests.sh), where windows have frames and activation works as on
// Windows.

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace driver {

// --- Reporting -----------------------------------------------------------------------------

std::string utf8(const std::wstring& text);
// Prints "ok" or "FAIL" with `what` and counts it; returns `ok`.
bool check(bool ok, const std::string& what);
bool checkText(const std::wstring& got, const std::wstring& want, const std::string& what);
void section(const char* title);
// A line of information that is no check.
void note(const std::string& what);
int failureCount();
// Prints the totals and writes "PASS|FAIL <checks> <failures>" to <folder>result.txt, which
// run-window-tests.sh reads (explorer does not pass the driver's exit code on). Returns the
// process exit code.
int finish(const std::wstring& folder);

// --- The command line ------------------------------------------------------------------------

// A driver's arguments: the folder for screenshots and result.txt first, options after it.
struct DriverCommandLine {
    std::wstring bin;    // the driver's own folder, where the programs under test lie, with "\\"
    std::wstring shots;  // made if missing, with a trailing "\\"
    std::vector<std::wstring> options;
};
// Nothing when the folder for screenshots is missing.
std::optional<DriverCommandLine> readCommandLine();

// --- Files -----------------------------------------------------------------------------------

std::optional<std::string> readFile(const std::wstring& path);
bool exists(const std::wstring& path);
// Makes the folder with all its missing parents.
void makeFolders(const std::wstring& folder);
// Makes the file's folder too.
bool writeFile(const std::wstring& path, const std::string& data);
void removeTree(const std::wstring& folder);
// The system's text for an error code, without the line break at its end.
std::wstring systemText(DWORD error);
// The error box's rule: a full stop unless the text ends in a character of code 46 or below.
std::wstring withFullStop(const std::wstring& message);

// --- Waiting -------------------------------------------------------------------------------

// Keeps the driver's own windows responsive while it waits.
void pumpMessages();
bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs = 10000);
// Waits until the thread of `window` has handled everything sent or posted to it before, that
// is until a running click handler has returned or a modal box is waiting for input. False
// when it did not get there in time.
bool waitUntilIdle(HWND window, DWORD timeoutMs = 60000);

// --- Windows from outside ------------------------------------------------------------------

std::wstring className(HWND window);
std::wstring text(HWND window);
void setText(HWND window, const std::wstring& value);
// The visible top-level windows of a process with the given class.
std::vector<HWND> topWindows(DWORD process, const wchar_t* windowClass);
HWND waitForTopWindow(DWORD process, const wchar_t* windowClass, DWORD timeoutMs = 10000);
std::vector<HWND> children(HWND parent);
// A child's bounds in its parent's client coordinates.
RECT clientBounds(HWND control);
std::string describe(const RECT& r);
bool sameBounds(const RECT& r, int left, int top, int width, int height);
HWND focusOf(DWORD thread);
bool centredOnScreen(HWND window);
COLORREF pixelAt(HWND window, int x, int y);
std::wstring folderOf(const std::wstring& path);
// The default application title: file name without folder, cut at the first full stop, every
// letter after the first in lower case.
std::wstring titleFor(const std::wstring& exePath);

// A message box of the UI layer (window class TMessageForm), taken apart.
struct MessageBoxParts {
    std::wstring caption;
    std::wstring message;
    bool icon = false;
    std::vector<HWND> buttons;  // left to right
};
MessageBoxParts messageBoxParts(HWND box);
HWND buttonWithText(const MessageBoxParts& parts, const std::wstring& caption);

// The main window's controls: window ID = 100 + place in the declaration.
enum ControlId {
    btnCompress = 100,
    btnUnCompress,
    Label1,
    edSrcFolder,
    Label2,
    edDestFolder,
    Label3,
    edFilename,
    pbProgress,
    lblFilename,
    btnSrc,
    btnDestFile,
    btnDestFolder,
    BitBtn1,
    cb_1,
    Button1
};

// --- A program under test --------------------------------------------------------------------

class Program {
  public:
    // Starts `path` with `arguments` in `currentFolder` ("" for the driver's own).
    explicit Program(const std::wstring& path, const std::wstring& arguments = L"",
                     const std::wstring& currentFolder = L"");
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Ends the program if it still runs.
    ~Program();

    bool started() const { return started_; }
    bool running() const;
    DWORD process() const { return info_.dwProcessId; }
    DWORD thread() const { return info_.dwThreadId; }
    // Waits for the program to end; its exit code, or -1 when it did not end in time.
    long waitForExit(DWORD timeoutMs = 15000);

  private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

// Checks that `program` (started from `exe`) runs and that its main window appears; the window,
// or nullptr.
HWND waitForMainWindow(const Program& program, const std::wstring& exe);

// A message sent from a thread of its own: that thread waits inside SendMessage until the
// handler has returned, which tells when a command is done, while the driver's main thread is
// free to look at the screen and answer boxes. The destructor waits for the handler.
class SentMessage {
  public:
    SentMessage(HWND window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    SentMessage(const SentMessage&) = delete;
    SentMessage& operator=(const SentMessage&) = delete;
    ~SentMessage() { thread_.join(); }
    bool done() const { return done_; }
    bool waitDone(DWORD timeoutMs = 60000) {
        return waitFor([&] { return done_.load(); }, timeoutMs);
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// --- Screenshots -----------------------------------------------------------------------------

// Saves the screen around `window` (with `margin` pixels) as <folder><name> (PNG), as a check.
void screenshot(const std::wstring& folder, HWND window, const wchar_t* name, int margin = 12);

}  // namespace driver
