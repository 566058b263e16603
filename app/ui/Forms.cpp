/*
 * Implements the program's top-level windows and the one application object on Win32. A form binds
 * itself to its window at WM_NCCREATE in a map from window handle to form. The shared window
 * procedure then finds the form there and runs handleMessage under detail::guarded, so escaping
 * exceptions reach Application->HandleException. The application object sets the Application and
 * Screen globals and makes a hidden owner window that carries the taskbar button, then runs the
 * message loop. DispatchOne lets the root form see each message first, for Tab. ShowModal runs a
 * nested loop with the thread's other windows disabled.
 */
#include "ui/Forms.h"

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>

#include "ui/Dialogs.h"
#include "ui/Layout.h"
#include "ui/StyleManager.h"

namespace ui {

// Set by the TApplication constructor and reset by its destructor; null while no application
// object exists, which ownerWindow and several handlers check before use.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// The control at index i of FControls gets this plus i as its window ID, e.g. the third control
// gets 102.
constexpr int kFirstControlId = 100;
// A private message the application window posts to itself, so that activating its last popup
// happens after the current activation message has finished.
constexpr UINT kActivateLastPopup = WM_APP + 1;

// Our top-level windows and the forms behind them.
std::unordered_map<HWND, TCustomForm*>& formRegistry() {
    // Entries are added at WM_NCCREATE and removed at WM_NCDESTROY or in the form's destructor;
    // looking up any other window, null included, yields nullptr.
    static std::unordered_map<HWND, TCustomForm*> registry;
    return registry;
}

TCustomForm* formFromWindow(HWND window) {
    const auto found = formRegistry().find(window);
    return found == formRegistry().end() ? nullptr : found->second;
}

void registerWindowClass(const wchar_t* name, WNDPROC procedure) {
    // Remembers the names this helper registered, so each class is registered at most once;
    // ERROR_CLASS_ALREADY_EXISTS also counts as success.
    static std::set<std::wstring> registered;
    if (registered.count(name)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw rtl::Exception(
            rtl::format(u"Fensterklasse %s kann nicht registriert werden", {rtl::fromWide(name)}));
    }
    registered.insert(name);
}

// True only for a non-null window owned by this process; SetCursor sends its cursor messages only
// to such windows.
bool ownProcess(HWND window) {
    DWORD process = 0;
    return window && GetWindowThreadProcessId(window, &process) && process == GetCurrentProcessId();
}

}  // namespace

// --- detail --------------------------------------------------------------------------------

namespace detail {

// Records whether OleInitialize succeeded (S_FALSE, already initialised, counts too), so the
// destructor pairs OleUninitialize only with a successful call.
OleApartment::OleApartment() : initialized_(SUCCEEDED(OleInitialize(nullptr))) {}

OleApartment::~OleApartment() {
    if (initialized_) OleUninitialize();
}

// Collects first and disables afterwards: only the thread's windows that are visible and still
// enabled, and not `except`, are listed. restore therefore re-enables just those, and windows
// disabled beforehand stay disabled.
TaskWindowsDisabled::TaskWindowsDisabled(HWND except) {
    struct Context {
        HWND except;
        std::vector<HWND>* disabled;
    } context{except, &disabled_};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* c = reinterpret_cast<Context*>(data);
            if (window != c->except && IsWindowVisible(window) && IsWindowEnabled(window)) {
                c->disabled->push_back(window);
            }
            // Returning TRUE keeps the enumeration going over every window of the thread.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&context));
    for (HWND window : disabled_)
        EnableWindow(window, FALSE);
}

// Skips windows destroyed in the meantime; clearing the list makes a second call, such as the
// destructor's, do nothing.
void TaskWindowsDisabled::restore() {
    for (HWND window : disabled_) {
        if (IsWindow(window)) EnableWindow(window, TRUE);
    }
    disabled_.clear();
}

}  // namespace detail

// --- TCustomForm ---------------------------------------------------------------------------

TCustomForm::TCustomForm(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {
    // A negative height asks for a character height in pixels, here 11.
    SetFont(u"MS Shell Dlg 2", -11);
}

TCustomForm::~TCustomForm() {
    // Messages that come while the window goes find no form any more: the classes derived
    // from this one are gone already.
    if (FHandle) formRegistry().erase(FHandle.get());
    FActiveControl = nullptr;
    // The controls go first: they unlink themselves from FControls, which must still exist.
    while (!FControls.empty())
        delete FControls.back();
    FHandle.reset();
}

void TCustomForm::addControl(TControl* control) {
    FControls.push_back(control);
}

void TCustomForm::removeControl(TControl* control) {
    // Removes every occurrence and forgets the control as the active one, so no dangling pointer
    // remains.
    std::erase(FControls, control);
    if (FActiveControl == control) FActiveControl = nullptr;
}

TControl* TCustomForm::controlFromHandle(HWND window) const {
    // The early return keeps a null handle, e.g. a WM_COMMAND from a menu with lParam 0, from
    // matching a control that has no window yet.
    if (!window) return nullptr;
    for (TControl* control : FControls) {
        if (control->Handle() == window) return control;
    }
    return nullptr;
}

void TCustomForm::SetCaption(const String& Caption) {
    FCaption = Caption;
    // Before the window exists the caption is only stored; HandleNeeded passes it to
    // CreateWindowExW.
    if (FHandle) SetWindowTextW(FHandle.get(), rtl::wide(FCaption));
}

// Turns the client size into the outer size with the form's own styles and resizes without moving
// or activating. The WM_SIZE that follows stores the size the system really gave.
void TCustomForm::SetClientSize(int Width, int Height) {
    FClientWidth = Width;
    FClientHeight = Height;
    if (!FHandle) return;
    RECT r{0, 0, Width, Height};
    AdjustWindowRectEx(&r, windowStyle(), FALSE, windowExStyle());
    SetWindowPos(FHandle.get(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TCustomForm::SetFont(const String& Name, int Height) {
    LOGFONTW font{};
    font.lfHeight = Height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters, so the last element of the zero-initialised array
    // stays the terminator; longer names are cut.
    Name.copy(reinterpret_cast<char16_t*>(font.lfFaceName), LF_FACESIZE - 1);
    SetFont(font);
}

void TCustomForm::SetFont(const LOGFONTW& Font) {
    // The new font is made before anything is replaced: if creation fails, the exception leaves
    // the old font in place.
    platform::UniqueFont font(CreateFontIndirectW(&Font));
    if (!font) throw rtl::Exception(u"Die Schrift kann nicht erstellt werden");
    FFont = std::move(font);
    for (TControl* control : FControls) {
        if (control->Handle())
            SendMessageW(control->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FFont.get()),
                         TRUE);
    }
}

HWND TCustomForm::ownerWindow() const {
    // Forms are owned by the application window, so they stay above it and are minimised and
    // destroyed with it; without an application they are unowned.
    return Application ? Application->Handle() : nullptr;
}

POINT TCustomForm::initialPosition(int windowWidth, int windowHeight) const {
    // Centres on the primary screen, e.g. a 400x300 window on 1920x1080 lands at (760, 390);
    // Screen must be set.
    return {(Screen->Width() - windowWidth) / 2, (Screen->Height() - windowHeight) / 2};
}

// Does nothing once the window exists. `this` goes in as the creation parameter so windowProc can
// bind the form at WM_NCCREATE. Control windows are made in FControls order, so only controls
// added before this call get windows here.
void TCustomForm::HandleNeeded() {
    if (FHandle) return;
    // The only place FStyle is set, so the form keeps the style active when its window was made.
    FStyle = TStyleManager::ActiveStyle();
    registerWindowClass(windowClassName(), windowProc);

    const DWORD style = windowStyle(), exStyle = windowExStyle();
    // Copied because WM_SIZE during CreateWindowExW and SetWindowPos overwrites FClientWidth and
    // FClientHeight.
    const int wantedWidth = FClientWidth, wantedHeight = FClientHeight;
    RECT frame{0, 0, wantedWidth, wantedHeight};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const POINT place = initialPosition(width, height);
    const HWND window =
        CreateWindowExW(exStyle, windowClassName(), rtl::wide(FCaption), style, place.x, place.y,
                        width, height, ownerWindow(), nullptr, GetModuleHandleW(nullptr), this);
    if (!window) {
        throw rtl::Exception(
            rtl::format(u"Das Fenster \"%s\" kann nicht erstellt werden", {FCaption}));
    }
    if (Application && Application->Icon()) {
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Application->Icon()));
    }

    // Borders differ between systems: make the client area exactly the size asked for.
    RECT client;
    GetClientRect(window, &client);
    // Example: asked for 400x300, outer 416x339, but the client came out 396x296; the window grows
    // to 416+400-396 = 420 by 339+300-296 = 343.
    if (client.right != wantedWidth || client.bottom != wantedHeight) {
        SetWindowPos(window, nullptr, 0, 0, width + wantedWidth - client.right,
                     height + wantedHeight - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    for (size_t i = 0; i < FControls.size(); ++i) {
        FControls[i]->createHandle(window, kFirstControlId + static_cast<int>(i));
    }
    // Lays the controls out for the client size the window really has.
    layoutControls();
}

bool TCustomForm::Visible() const {
    return FHandle && IsWindowVisible(FHandle.get());
}

void TCustomForm::Update() {
    if (!FHandle) return;
    const DWORD now = GetTickCount();
    // Unsigned subtraction stays right across GetTickCount wrap-around. With an interval of 30 and
    // the last repaint at 990, a call at 1000 returns early unless a control changed, and a call
    // at 1025 repaints. FRepaintPending starts true, so the first call always repaints.
    if (!FRepaintPending && now - FLastUpdate < kUpdateInterval) return;
    FRepaintPending = false;
    FLastUpdate = now;
    // RDW_UPDATENOW only paints what is already invalid; it invalidates nothing by itself.
    RedrawWindow(FHandle.get(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TCustomForm::SelectNext(bool Forward) {
    std::vector<TTabStop> stops;
    // Stays -1 when the focus is on none of the form's controls; the form's Layout helper then
    // picks the stop from the start.
    int current = -1;
    const HWND focus = GetFocus();
    for (size_t i = 0; i < FControls.size(); ++i) {
        stops.push_back({FControls[i]->TabOrder(), FControls[i]->CanFocus()});
        if (focus && FControls[i]->Handle() == focus) current = static_cast<int>(i);
    }
    const int next = nextTabStop(stops, current, Forward);
    // A negative index means no control can take the focus, and the UI state is left unchanged.
    if (next < 0) return;
    // Moving by keyboard shows where the focus is.
    SendMessageW(FHandle.get(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    TControl* target = FControls[next];
    target->SetFocus();
    // Selects the whole text, as a dialog does when tabbing into an edit field.
    if (dynamic_cast<TEdit*>(target)) SendMessageW(target->Handle(), EM_SETSEL, 0, -1);
}

void TCustomForm::SetActiveControl(TControl* Control) {
    FActiveControl = Control;
    // Forgetting the remembered focus makes the next activation go to this control. It is focused
    // now only if the form is the active window, so the call never steals activation.
    FLastFocus = nullptr;
    if (Control && Control->CanFocus() && FHandle && GetActiveWindow() == FHandle.get())
        Control->SetFocus();
}

void TCustomForm::focusOnActivation() {
    HWND target = nullptr;
    // Order of preference: the control focused when the form was last deactivated, if it still
    // exists, is visible and is enabled; then the active control; then the first tab stop. If none
    // is found the focus stays where it is.
    if (FLastFocus && IsWindow(FLastFocus) && IsWindowVisible(FLastFocus) &&
        IsWindowEnabled(FLastFocus)) {
        target = FLastFocus;
    } else if (FActiveControl && FActiveControl->CanFocus()) {
        target = FActiveControl->Handle();
    } else {
        std::vector<TTabStop> stops;
        for (TControl* control : FControls)
            stops.push_back({control->TabOrder(), control->CanFocus()});
        const int first = nextTabStop(stops, -1, true);
        if (first >= 0) target = FControls[first]->Handle();
    }
    if (target) SetFocus(target);
}

void TCustomForm::layoutControls() {
    for (TControl* control : FControls)
        control->parentResized(FClientWidth, FClientHeight);
}

void TCustomForm::eraseBackground(HDC dc) {
    RECT rect;
    GetClientRect(FHandle.get(), &rect);
    // Uses the style's form colour, or the system's dialog face colour when no style was active at
    // creation.
    FillRect(dc, &rect,
             FStyle ? TStyleManager::Brush(FStyle->Form.Color) : GetSysColorBrush(COLOR_BTNFACE));
}

void TCustomForm::closeRequested() {
    // In a modal loop a set result ends ShowModal; otherwise the window is only hidden and kept.
    // TForm overrides this with Close.
    if (FModal) {
        FModalResult = mrCancel;
    } else {
        ShowWindow(FHandle.get(), SW_HIDE);
    }
}

TModalResult TCustomForm::ShowModal() {
    HandleNeeded();
    // Taken before showing, so the activation can be handed back after the loop.
    const HWND previous = GetActiveWindow();
    FModalResult = mrNone;
    FModal = true;
    {
        detail::TaskWindowsDisabled disabled(FHandle.get());
        ShowWindow(FHandle.get(), SW_SHOWNORMAL);
        // The loop also ends on WM_QUIT, on a GetMessageW error, or when the window is destroyed:
        // FHandle is released at WM_NCDESTROY. All three give mrCancel.
        while (FModalResult == mrNone) {
            MSG msg;
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            // GetMessageW has consumed WM_QUIT, so it is posted again with the same exit code;
            // Run's loop then receives it and ends as well.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
            if (got == 0 || got == -1 || !FHandle) {
                FModalResult = mrCancel;
                break;
            }
            // Needs Application; DispatchOne gives the form its Tab handling inside the nested
            // loop too.
            Application->DispatchOne(msg);
        }
        // Enabled again before the modal window goes, so that the activation returns to the
        // window that had it, not to another program.
        disabled.restore();
        if (previous && IsWindow(previous)) SetActiveWindow(previous);
    }
    if (FHandle) {
        // Hidden without activating, so hiding does not pull the activation away from the window
        // just reactivated; the window is kept for the next ShowModal.
        SetWindowPos(FHandle.get(), nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FModal = false;
    return FModalResult;
}

bool TCustomForm::formMessage(UINT, WPARAM, LPARAM, LRESULT&) {
    return false;
}

// Plain Tab moves forward and Shift+Tab backward; with Ctrl or Alt down, or for any other message,
// false lets the message through. A negative GetKeyState means the key is down.
bool TCustomForm::preTranslateMessage(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB) return false;
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    SelectNext(GetKeyState(VK_SHIFT) >= 0);
    // True makes DispatchOne skip translation and dispatch, so the focused control never sees this
    // Tab.
    return true;
}

LRESULT CALLBACK TCustomForm::windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    TCustomForm* form = nullptr;
    // WM_NCCREATE comes first from CreateWindowExW; any message before it finds no form and goes
    // to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        form = static_cast<TCustomForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        formRegistry()[window] = form;
        // FHandle is set this early so Handle() already works in handlers run during creation.
        form->FHandle.reset(window);
    } else {
        form = formFromWindow(window);
    }
    if (!form) return DefWindowProcW(window, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        formRegistry().erase(window);
        // Gives up the handle without acting on it; Handle() is null from now on, which ends
        // ShowModal's loop.
        form->FHandle.release();
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    LRESULT result = 0;
    detail::guarded(form, [&] { result = form->handleMessage(msg, wParam, lParam); });
    return result;
}

LRESULT TCustomForm::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // A subclass's formMessage comes first. Notifications go to the control whose window sent
    // them; anything not handled falls through to DefWindowProcW.
    if (formMessage(msg, wParam, lParam, result)) return result;
    switch (msg) {
        case WM_COMMAND:
            if (TControl* control = controlFromHandle(reinterpret_cast<HWND>(lParam))) {
                // The high word of wParam is the notification code, e.g. BN_CLICKED.
                control->command(HIWORD(wParam));
                return 0;
            }
            break;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (TControl* control = controlFromHandle(item->hwndItem)) {
                control->drawItem(*item);
                return TRUE;
            }
            break;
        }
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            if (TControl* control = controlFromHandle(reinterpret_cast<HWND>(lParam))) {
                // A null brush from the control leaves the colours to the default handling.
                if (HBRUSH brush = control->ctlColor(reinterpret_cast<HDC>(wParam)))
                    return reinterpret_cast<LRESULT>(brush);
            }
            break;
        case WM_ERASEBKGND:
            eraseBackground(reinterpret_cast<HDC>(wParam));
            // Nonzero tells the system the background is painted.
            return 1;
        case WM_SIZE:
            // Minimising reports a 0x0 client area; skipping it keeps the stored size and layout
            // for the restore.
            if (wParam != SIZE_MINIMIZED) {
                FClientWidth = LOWORD(lParam);
                FClientHeight = HIWORD(lParam);
                layoutControls();
            }
            break;
        case WM_SETCURSOR:
            // While Screen's cursor is not crDefault, showCursor has just set it, and TRUE keeps
            // DefWindowProcW from setting the window's own cursor.
            if (Screen && Screen->showCursor()) return TRUE;
            break;
        case WM_ACTIVATE:
            // On deactivation the focused child is remembered. On activation the high word is
            // nonzero while minimised; only otherwise are the focus and activated() run.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus && IsChild(FHandle.get(), focus)) FLastFocus = focus;
            } else if (!HIWORD(wParam)) {
                focusOnActivation();
                activated();
            }
            return 0;
        case WM_SETFOCUS:
            // Focus given to the form window itself is passed on to one of its controls.
            focusOnActivation();
            return 0;
        case WM_CLOSE:
            closeRequested();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(FHandle.get(), msg, wParam, lParam);
}

// --- TForm ---------------------------------------------------------------------------------

TForm::TForm(rtl::TComponent* AOwner) : TCustomForm(AOwner) {}

TForm::~TForm() {
    // Keeps ActiveForm() from returning this deleted form.
    if (Screen && Screen->FActiveForm == this) Screen->FActiveForm = nullptr;
}

DWORD TForm::windowStyle() const {
    // A dialog is a popup without minimise or maximise boxes; WS_CLIPCHILDREN keeps the background
    // erase from painting over controls.
    if (FBorderStyle == TBorderStyle::bsDialog)
        return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
           WS_CLIPCHILDREN;
}

DWORD TForm::windowExStyle() const {
    return FBorderStyle == TBorderStyle::bsDialog ? WS_EX_DLGMODALFRAME : 0;
}

POINT TForm::initialPosition(int windowWidth, int windowHeight) const {
    if (FPosition == TPosition::poScreenCenter)
        return TCustomForm::initialPosition(windowWidth, windowHeight);
    // poDesigned places the window at FDesignedPlace, which is (0, 0) unless set.
    return FDesignedPlace;
}

void TForm::Show() {
    HandleNeeded();
    // OnShow runs once the window and its controls exist, before the window becomes visible.
    if (FOnShow) FOnShow(this);
    if (Application && Application->MainForm() == this) {
        // The application window carries the taskbar button from now on.
        ShowWindow(Application->Handle(), SW_SHOWNA);
    }
    ShowWindow(Handle(), SW_SHOWNORMAL);
}

void TForm::Hide() {
    if (Handle()) ShowWindow(Handle(), SW_HIDE);
}

void TForm::Close() {
    // Modal: ends ShowModal with mrCancel. Main form: ends the program. Any other form: hidden.
    if (isModal()) {
        SetModalResult(mrCancel);
    } else if (Application && Application->MainForm() == this) {
        Application->Terminate();
    } else {
        Hide();
    }
}

bool TForm::formMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
    const bool isMain = Application && Application->MainForm() == this;
    // The low four bits of a system command are used by the system and are masked off. Minimising
    // the main form minimises the whole application instead.
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE && isMain) {
        Application->Minimize();
        result = 0;
        return true;
    }
    return false;
}

void TForm::activated() {
    // Runs OnActivate only when the active form changes, so reactivating the same form, e.g. after
    // a message box, runs nothing. Needs Screen.
    if (Screen->FActiveForm == this) return;
    Screen->FActiveForm = this;
    if (FOnActivate) FOnActivate(this);
}

// --- TScreen -------------------------------------------------------------------------------

namespace {
const wchar_t* systemCursor(TCursor cursor) {
    // crArrow and any other shape not listed map to the arrow.
    switch (cursor) {
        case crHourGlass:
            return IDC_WAIT;
        case crIBeam:
            return IDC_IBEAM;
        default:
            return IDC_ARROW;
    }
}
}  // namespace

void TScreen::SetCursor(TCursor Cursor) {
    FCursor = Cursor;
    // A shape other than crDefault has just been set by showCursor. For crDefault, the window
    // under the mouse is sent WM_NCHITTEST and WM_SETCURSOR as a mouse move would send them, so it
    // picks its own cursor now instead of at the next move. Windows of other processes get the
    // arrow.
    if (showCursor()) return;
    // Back to the default: the window under the mouse picks its own cursor again.
    POINT point;
    GetCursorPos(&point);
    const HWND window = WindowFromPoint(point);
    if (!ownProcess(window)) {
        ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return;
    }
    const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

bool TScreen::showCursor() const {
    if (FCursor == crDefault) return false;
    ::SetCursor(LoadCursorW(nullptr, systemCursor(FCursor)));
    return true;
}

int TScreen::Width() const {
    return GetSystemMetrics(SM_CXSCREEN);
}
int TScreen::Height() const {
    return GetSystemMetrics(SM_CYSCREEN);
}

LOGFONTW TScreen::MessageFont() const {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return metrics.lfMessageFont;
    // Fallback when the system metrics cannot be read: the same face and height as the forms'
    // default font.
    LOGFONTW font{};
    font.lfHeight = -11;
    font.lfCharSet = DEFAULT_CHARSET;
    wcscpy(font.lfFaceName, L"MS Shell Dlg 2");
    return font;
}

// --- TApplication --------------------------------------------------------------------------

TApplication::TApplication() : rtl::TComponent(nullptr) {
    // One application object at a time; Application is set at the end of construction.
    if (Application) throw rtl::Exception(u"Es gibt schon ein Anwendungsobjekt");

    // Registers the standard control classes and the progress bar class.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Large and small icons from the "MAINICON" resource at the system's icon sizes; a failed load
    // leaves Icon() null, and HandleNeeded then skips WM_SETICON.
    FIcon.reset(static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON),
                                              GetSystemMetrics(SM_CYICON), 0)));
    FSmallIcon.reset(static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), 0)));
    FTitle = defaultApplicationTitle(ExeName());

    // The application window: no size, never seen, but it owns the forms and carries the
    // program's taskbar button, labelled with the title.
    registerWindowClass(L"TApplication", windowProc);
    FHandle.reset(CreateWindowExW(
        0, L"TApplication", rtl::wide(FTitle),
        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, FScreen.Width() / 2,
        FScreen.Height() / 2, 0, 0, nullptr, nullptr, instance, nullptr));
    if (!FHandle) throw rtl::Exception(u"Das Anwendungsfenster kann nicht erstellt werden");
    // Set after creation: messages sent during CreateWindowExW find no pointer in windowProc and
    // go to DefWindowProcW.
    SetWindowLongPtrW(FHandle.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageW(FHandle.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FIcon.get()));
    SendMessageW(FHandle.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(FSmallIcon.get()));
    // The globals are set only after every step that can throw.
    Application = this;
    Screen = &FScreen;
}

// Forms go newest first, before the application window that owns them. The OleApartment base is
// destroyed after this body, so OleUninitialize follows CoUninitialize.
TApplication::~TApplication() {
    while (!FForms.empty()) {
        delete FForms.back();
        FForms.pop_back();
    }
    FHandle.reset();
    if (FComInitialized) CoUninitialize();
    Application = nullptr;
    Screen = nullptr;
}

void TApplication::Initialize() {
    // A second call does nothing once COM is initialised.
    if (!FComInitialized) FComInitialized = SUCCEEDED(CoInitialize(nullptr));
}

void TApplication::Run() {
    // Guarded, so an exception from OnShow is shown and the loop still runs.
    if (FMainForm) detail::guarded(this, [&] { FMainForm->Show(); });
    while (!FTerminated) {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // WM_QUIT, from Terminate or reposted by ShowModal, or a GetMessageW error, ends the loop.
        if (got == 0 || got == -1) {
            FTerminated = true;
            break;
        }
        DispatchOne(msg);
    }
}

void TApplication::Terminate() {
    // Only posts WM_QUIT; FTerminated becomes true when Run's loop receives it.
    PostQuitMessage(0);
}

String TApplication::Title() const {
    return FTitle;
}

void TApplication::SetTitle(const String& Title) {
    FTitle = Title;
    if (FHandle) SetWindowTextW(FHandle.get(), rtl::wide(FTitle));
}

String TApplication::ExeName() const {
    wchar_t path[261];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    // On truncation GetModuleFileNameW returns the buffer size, 261; the minimum keeps the length
    // at 260.
    return rtl::fromWide(path, std::min<DWORD>(length, std::size(path) - 1));
}

void TApplication::DiscardInput() {
    const std::pair<UINT, UINT> inputRanges[] = {{WM_KEYFIRST, WM_KEYLAST},
                                                 {WM_MOUSEFIRST, WM_MOUSELAST},
                                                 {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
    MSG msg;
    for (const auto& [first, last] : inputRanges) {
        // Each call removes one message; the loop ends when the range is empty.
        while (PeekMessageW(&msg, nullptr, first, last, PM_REMOVE)) {
        }
    }
}

void TApplication::DispatchOne(MSG& msg) {
    detail::guarded(this, [&] {
        // Messages for a control are matched to the form at the root of its window chain.
        const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (TCustomForm* form = formFromWindow(root); form && form->preTranslateMessage(msg))
            return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    });
}

void TApplication::HandleException(rtl::TObject*) {
    rtl::String message;
    try {
        // Rethrows the exception being handled, so this must run inside a catch block; the message
        // depends on its type.
        throw;
    } catch (const rtl::Exception& e) {
        message = e.Message();
    } catch (const std::bad_alloc&) {
        message = u"Zu wenig Arbeitsspeicher";
    } catch (const std::exception& e) {
        message = rtl::fromUtf8(e.what());
    } catch (...) {
        message = u"Unbekannter Fehler";
    }
    try {
        // If the dialog itself throws, a plain task-modal message box is the fallback.
        ShowException(rtl::Exception(message));
    } catch (...) {
        // Not even the box could be made: say it the simplest way there is.
        MessageBoxW(nullptr, rtl::wide(rtl::messageWithFullStop(message)), rtl::wide(FTitle),
                    MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    }
}

void TApplication::ShowException(const rtl::Exception& E) {
    MessageDlgWithCaption(Title(), rtl::messageWithFullStop(E.Message()), TMsgDlgType::mtError,
                          {mbOK}, 0, 0);
}

void TApplication::Minimize() {
    // Only forms visible now are remembered and hidden, so Restore brings back just those.
    FMinimizedForms.clear();
    for (TCustomForm* form : FForms) {
        if (form->Handle() && IsWindowVisible(form->Handle())) {
            FMinimizedForms.push_back(form->Handle());
            ShowWindow(form->Handle(), SW_HIDE);
        }
    }
    ShowWindow(FHandle.get(), SW_MINIMIZE);
}

void TApplication::Restore() {
    ShowWindow(FHandle.get(), SW_RESTORE);
    for (HWND window : FMinimizedForms) {
        if (IsWindow(window)) ShowWindow(window, SW_SHOW);
    }
    FMinimizedForms.clear();
    // Posted, so the activation is handed on after the restore has finished.
    PostMessageW(FHandle.get(), kActivateLastPopup, 0, 0);
}

LRESULT CALLBACK TApplication::windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Zero until the constructor stores the object, and DefWindowProcW handles those messages.
    auto* application = reinterpret_cast<TApplication*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!application) return DefWindowProcW(window, msg, wParam, lParam);
    LRESULT result = 0;
    detail::guarded(application, [&] { result = application->handleMessage(msg, wParam, lParam); });
    return result;
}

LRESULT TApplication::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND self = FHandle.get();
    switch (msg) {
        case WM_SYSCOMMAND:
            // SC_RESTORE is taken over only when the window is minimised; otherwise the default
            // handling runs.
            if ((wParam & 0xFFF0) == SC_RESTORE && IsIconic(self)) {
                Restore();
                return 0;
            }
            if ((wParam & 0xFFF0) == SC_MINIMIZE) {
                Minimize();
                return 0;
            }
            break;
        case WM_CLOSE:
            // A close from the taskbar goes through the main form's Close, which ends the program;
            // without a main form nothing happens.
            if (FMainForm) FMainForm->Close();
            return 0;
        case WM_ACTIVATE:
            // Activated through its taskbar button: hand the activation on to the form (or
            // the dialog in front of it), once this message is done.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
                PostMessageW(self, kActivateLastPopup, 0, 0);
            return 0;
        case kActivateLastPopup: {
            // GetLastActivePopup returns the window itself when it has no popup, and that case is
            // skipped.
            const HWND popup = GetLastActivePopup(self);
            if (popup && popup != self && IsWindowVisible(popup) && IsWindowEnabled(popup))
                SetActiveWindow(popup);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(self, msg, wParam, lParam);
}

}  // namespace ui
