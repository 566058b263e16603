#pragma once
// setup.exe worked from outside as a user would: copied beside an archive, started, its window
// clicked from a thread of its own (so the driver can watch the screen meanwhile), its boxes
// read and answered, its progress bar watched on screen, the product's start checked.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "DriverSupport.h"
#include "SystemReadBack.h"

namespace driver {

// Everything the tests write lies below this folder, made afresh on every run.
extern const std::wstring kWork;
extern const std::wstring kProgram;
extern const std::wstring kConfirmation;

// What every scenario gets.
struct Context {
    std::wstring bin;    // the build's programs, with a trailing "\"
    std::wstring shots;  // screenshots, with a trailing "\"
    std::string product;
    Sid user;
};

// The product and a few files in subfolders, with a name outside ASCII.
Tree smallTree(const Context& c);
// No shortcut and no Quick Launch record left from an earlier scenario.
void removeInstallTraces();

// A click on a button, sent from a thread of its own (SentMessage).
class Click : public SentMessage {
  public:
    explicit Click(HWND button) : SentMessage(button, BM_CLICK) {}
};

// setup.exe under test: started in its folder, its window and controls.
class Setup {
  public:
    Setup(const std::wstring& exe, const std::wstring& folder)
        : exe_(exe), folder_(folder), program_(exe, L"", folder) {}
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    // Clicks a button of the window; the click is done when its handler has returned.
    Click& click(int id) {
        clicks_.push_back(std::make_unique<Click>(control(id)));
        return *clicks_.back();
    }

    // Waits for the window and its proposals.
    bool open() {
        form_ = waitForMainWindow(program_, exe_);
        if (!form_) return false;
        return check(
            waitFor([&] { return !text(control(edDestFolder)).empty() && enabled(btnUnCompress); }),
            "the window has made its proposals");
    }
    HWND form() const { return form_; }
    HWND control(int id) const { return GetDlgItem(form_, id); }
    bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }
    Program& program() { return program_; }
    const std::wstring& exe() const { return exe_; }
    const std::wstring& folder() const { return folder_; }

    void setFolder(const std::wstring& folder) { setText(control(edDestFolder), folder); }
    bool ticked() const { return SendMessageW(control(cb_1), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    HWND waitForBox(DWORD timeoutMs = 60000) {
        return waitForTopWindow(program_.process(), L"TMessageForm", timeoutMs);
    }
    bool ended() { return check(program_.waitForExit() == 0, "the program ends (exit code 0)"); }
    bool stillOpen();

  private:
    std::wstring exe_, folder_;
    // Destroyed after the program below: a program that hangs is ended before its clicks are
    // waited for.
    std::vector<std::unique_ptr<Click>> clicks_;
    Program program_;
    HWND form_ = nullptr;
};

// Copies the program under test into a folder of its own below kWork, with an archive beside
// it or none; the folder, with a trailing "\".
std::wstring distribute(const std::wstring& bin, const std::wstring& name,
                        const std::optional<std::string>& archive,
                        const std::wstring& exeName = L"setup.exe");

enum class Answer { ClickYes, Enter, Escape, ClickCancel, CloseBox };
const char* describe(Answer a);
void answer(Setup& setup, HWND box, Answer a);

// The confirmation box: its caption, text, icon, buttons and place (checks).
bool checkConfirmation(Setup& setup, HWND box);
// The error box of a failed install with its message, answered, then the window still open.
bool checkErrorBox(const Context& c, Setup& setup, HWND box, const std::wstring& message,
                   const wchar_t* picture);

// The product left its marker: started from the installation folder `folder`, in the
// installer's current folder `setupFolder`.
void checkStarted(const std::wstring& folder, const std::wstring& setupFolder);
void checkNotStarted(const std::wstring& folder);

int barMax(HWND bar);
int barPosition(HWND bar);

// The filled part of the progress bar as the screen shows it, in pixels along its middle row:
// the pixels that differ from the empty track's colour.
class BarWatcher {
  public:
    explicit BarWatcher(HWND bar);
    int fill() const;
    int width() const { return static_cast<int>(readRow().size()) - 4; }

  private:
    std::vector<COLORREF> readRow() const;

    HWND bar_;
    COLORREF track_;
};

}  // namespace driver
