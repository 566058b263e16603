#pragma once
// Forms and the application object.
//
//   TApplication application;                         // the one application object
//   Application->Initialize();                        // COM for this thread
//   TStyleManager::TrySetStyle(u"Lavender Classico", true);
//   Application->CreateForm(MainForm);                // the first form is the main form
//   Application->Run();                               // shows it; returns after Terminate
//
// TCustomForm is a top-level window that hosts controls (Controls.h): it makes their windows
// with its own, passes them their notifications, lays them out by their anchors when its size
// changes, moves the focus with Tab, and paints its background in the style in force. TForm
// adds the border, the position and the events OnShow and OnActivate. Every message a form or
// control handles runs inside a guard: an exception that escapes goes to
// Application->HandleException, which shows it, and the program keeps running.

#include <windows.h>

#include <memory>
#include <vector>

#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "ui/Controls.h"
#include "platform/WinHandles.h"

namespace ui {

class TForm;

class TCustomForm : public rtl::TComponent {
  public:
    explicit TCustomForm(rtl::TComponent* AOwner);
    ~TCustomForm() override;

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& Caption);

    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    // The size of the client area, in pixels; the window grows its border around it.
    void SetClientSize(int Width, int Height);

    // The font of the form and of all its controls. A negative height is the character
    // height in pixels; the font is used as given, never scaled for the screen.
    void SetFont(const String& Name, int Height);
    void SetFont(const LOGFONTW& Font);
    HFONT Font() const { return FFont.get(); }

    // The form's window, or nullptr until HandleNeeded (or showing the form) makes it.
    HWND Handle() const { return FHandle.get(); }
    void HandleNeeded();
    bool Visible() const;

    // Repaints at once whatever of the window and its controls waits to be painted, without
    // waiting for the message loop. Commands call it after every piece of work, so it is cheap
    // when nothing of ours changed: then it asks the system only every kUpdateInterval ms (for
    // damage from elsewhere, such as a window moved away).
    void Update();

    const std::vector<TControl*>& Controls() const { return FControls; }
    // The control that gets the focus when the form is activated the first time (by
    // default the first in tab order); focused at once if the form is active.
    void SetActiveControl(TControl* Control);
    // Moves the focus to the next (or previous) control in tab order.
    void SelectNext(bool Forward);

    // Shows the form and runs a message loop of its own until ModalResult is set; the other
    // windows of the program are disabled meanwhile. Returns the result.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Result) { FModalResult = Result; }

  protected:
    // The registered window class; one per class name, made on first use.
    virtual const wchar_t* windowClassName() const = 0;
    virtual DWORD windowStyle() const = 0;
    virtual DWORD windowExStyle() const { return 0; }
    virtual HWND ownerWindow() const;
    // Where the window first appears, given its full size.
    virtual POINT initialPosition(int windowWidth, int windowHeight) const;

    // A message before the form's own handling; true when handled.
    virtual bool formMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Keys the form handles itself before the focused control sees them (Tab).
    virtual bool preTranslateMessage(const MSG& msg);
    // The window has been activated and the focus is in place.
    virtual void activated() {}
    // The user closes the window (close box, Alt+F4).
    virtual void closeRequested();

    TControl* controlFromHandle(HWND window) const;
    bool isModal() const { return FModal; }

  private:
    friend class TControl;
    friend class TApplication;

    // A control changed how it looks: the next Update must repaint.
    void controlChanged() { FRepaintPending = true; }
    void addControl(TControl* control);
    void removeControl(TControl* control);
    static LRESULT CALLBACK windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void focusOnActivation();
    void eraseBackground(HDC dc);
    void layoutControls();

    String FCaption;
    int FClientWidth = 0, FClientHeight = 0;
    platform::UniqueFont FFont;
    std::vector<TControl*> FControls;
    HWND FLastFocus = nullptr;  // the control that had the focus when the form lost it
    TControl* FActiveControl = nullptr;
    TModalResult FModalResult = mrNone;
    bool FModal = false;
    static constexpr DWORD kUpdateInterval = 30;
    bool FRepaintPending = true;
    DWORD FLastUpdate = 0;  // GetTickCount() of the last repaint through the system
    const TStyle* FStyle = nullptr;
    platform::UniqueWindow FHandle;
};

enum class TBorderStyle { bsSingle, bsDialog };
enum class TPosition { poDesigned, poScreenCenter };

class TForm : public TCustomForm {
  public:
    explicit TForm(rtl::TComponent* AOwner);
    ~TForm() override;

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Style) { FBorderStyle = Style; }
    // poScreenCenter centres the window on the screen when it is first shown, ignoring the
    // designed place; poDesigned keeps it.
    void SetPosition(TPosition Position) { FPosition = Position; }
    void SetDesignedPlace(int Left, int Top) { FDesignedPlace = {Left, Top}; }

    // Makes the window, runs OnShow, shows it and activates it.
    void Show();
    void Hide();
    // Closing the main form ends the program (Application->Terminate); another form hides.
    void Close();

    // Runs just before the window becomes visible.
    const TNotifyEvent& OnShow() const { return FOnShow; }
    void SetOnShow(TNotifyEvent Event) { FOnShow = std::move(Event); }
    // Runs when the form becomes the application's active form, after the focus has gone to
    // its first control. Message dialogs, the shell's dialogs and other programs do not take
    // that place, so coming back from them runs nothing.
    const TNotifyEvent& OnActivate() const { return FOnActivate; }
    void SetOnActivate(TNotifyEvent Event) { FOnActivate = std::move(Event); }

  protected:
    const wchar_t* windowClassName() const override { return L"TForm"; }
    DWORD windowStyle() const override;
    DWORD windowExStyle() const override;
    POINT initialPosition(int windowWidth, int windowHeight) const override;
    bool formMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void activated() override;
    void closeRequested() override { Close(); }

  private:
    TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
    TPosition FPosition = TPosition::poDesigned;
    POINT FDesignedPlace{0, 0};
    TNotifyEvent FOnShow;
    TNotifyEvent FOnActivate;
};

// The mouse cursor shapes the program uses.
enum TCursor : int { crDefault = 0, crArrow = -2, crIBeam = -4, crHourGlass = -11 };

// The screen: the one cursor for all of the program's windows, and the active form.
class TScreen {
  public:
    TCursor Cursor() const { return FCursor; }
    // crDefault lets each window show its own cursor again; any other shape shows over all of
    // the program's windows, at once, even while a handler keeps the message loop waiting.
    void SetCursor(TCursor Cursor);
    TForm* ActiveForm() const { return FActiveForm; }
    int Width() const;
    int Height() const;
    // The font the system uses for message boxes.
    LOGFONTW MessageFont() const;

  private:
    friend class TForm;
    friend class TCustomForm;
    friend class TApplication;
    bool showCursor() const;  // sets the cursor when it is not crDefault; true if it did

    TCursor FCursor = crDefault;
    TForm* FActiveForm = nullptr;
};

namespace detail {
// OLE for the main thread, from the application object's birth to its end.
class OleApartment {
  public:
    OleApartment();
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;
    ~OleApartment();

  private:
    bool initialized_;
};
}  // namespace detail

class TApplication : private detail::OleApartment, public rtl::TComponent {
  public:
    // Becomes `Application` (there is one at a time); initialises OLE for the thread and makes
    // the application window, which carries the taskbar button and owns every form.
    TApplication();
    ~TApplication() override;

    // Initialises COM for the main thread as a single-threaded apartment (released when the
    // application object ends).
    void Initialize();

    // Makes a form of class T owned by the application; the first one made is the main form.
    template <class T>
    void CreateForm(T*& Reference) {
        T* form = new T(this);
        FForms.push_back(form);
        if (!FMainForm) FMainForm = form;
        Reference = form;
    }

    // Shows the main form and runs the message loop until Terminate.
    void Run();
    // Asks the message loop to end once the running handler has returned.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // Unless set, the program file's name without folder and extension, every letter after
    // the first in lower case. It labels the taskbar button and the error boxes.
    String Title() const;
    void SetTitle(const String& Title);
    // The full path of the program file, read with a limit of 261 characters.
    String ExeName() const;
    TForm* MainForm() const { return FMainForm; }
    HWND Handle() const { return FHandle.get(); }
    HICON Icon() const { return FIcon.get(); }

    // The default handling of an exception that escaped a handler; call it inside the catch
    // block. Shows the exception (ShowException) and returns.
    void HandleException(rtl::TObject* Sender);
    // An error box: caption = Title, error icon, one button "OK", and the message with a full
    // stop added unless it ends in a character whose code is 46 or below (".", "!", ")", " ").
    void ShowException(const rtl::Exception& E);

    // Hides the program's forms behind its taskbar button, and brings them back.
    void Minimize();
    void Restore();

    // One message through the program's handling: the form's keys first, then the window.
    void DispatchOne(MSG& msg);

    // Drops the keyboard and mouse input waiting in the thread's queue, typed or posted. A
    // command that keeps the message loop from running calls it when it ends: what the user
    // pressed or clicked meanwhile must not reach the next box or control.
    void DiscardInput();

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    bool FComInitialized = false;
    bool FTerminated = false;
    String FTitle;
    TForm* FMainForm = nullptr;
    std::vector<TCustomForm*> FForms;
    std::vector<HWND> FMinimizedForms;
    TScreen FScreen;
    platform::UniqueIcon FIcon, FSmallIcon;
    platform::UniqueWindow FHandle;
};

extern TApplication* Application;
extern TScreen* Screen;

namespace detail {
// Disables the program's visible top-level windows (all but `except`) for one scope, and
// enables them again at its end, as a modal window needs.
class TaskWindowsDisabled {
  public:
    explicit TaskWindowsDisabled(HWND except);
    TaskWindowsDisabled(const TaskWindowsDisabled&) = delete;
    TaskWindowsDisabled& operator=(const TaskWindowsDisabled&) = delete;
    ~TaskWindowsDisabled() { restore(); }
    // Enables the windows again now (the destructor then does nothing).
    void restore();

  private:
    std::vector<HWND> disabled_;
};

// Runs `body` and hands any exception to Application->HandleException; for code that Windows
// calls back, where no exception may pass.
template <class Body>
void guarded(rtl::TObject* sender, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        if (Application) Application->HandleException(sender);
    }
}
}  // namespace detail

}  // namespace ui
