// The window driver: starts the installer's builds, finds their windows and controls from
// outside, sends them real messages (text, clicks, keys, system commands) and checks what a
// user would see. Run it inside Wine's own desktop (run-window-tests.sh), where windows have
// frames, activation works as on Windows and screenshots show whole windows.
//
//   setup_window_driver <folder for screenshots and result.txt>
//
// The programs it drives lie beside it: setup.exe (as shipped), setup_testhooks.exe (the same
// with the test hooks of app/tests/TestHooks.h) and setup_nostyle.exe (hooks, no style).

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DriverSupport.h"
#include "platform/WinHandles.h"

namespace {

using namespace driver;

// The test hooks publish counters as window properties named "SetupTest.*". A property that was
// never set reads as 0, which is how the shipped build shows that it has no hooks.
UINT_PTR counter(HWND form, const wchar_t* name) {
    return reinterpret_cast<UINT_PTR>(GetPropW(form, name));
}

// The expected state of one control. Positions are in the window's client coordinates.
struct Expected {
    int id;
    const char* name;
    const wchar_t* windowClass;
    // With autoSized set, only left and top must match exactly. Width merely has to be positive
    // and height between 12 and 16, so the label may follow its font.
    const wchar_t* text;  // nullptr: checked elsewhere
    int left, top, width, height;
    bool autoSized;  // a label: width and height follow the caption
    bool visible;
};

// Hidden controls are listed too. Their class, text and bounds are checked like the visible ones,
// and only `visible` tells them apart.
const Expected kControls[] = {
    {btnCompress, "btnCompress", L"Button", L"&Compress", 8, 119, 75, 25, false, false},
    {btnUnCompress, "btnUnCompress", L"Button", L"Installieren ", 8, 88, 75, 25, false, true},
    {Label1, "Label1", L"Static", L"Source folder:", 8, 217, 68, 13, true, false},
    {edSrcFolder, "edSrcFolder", L"Edit", L"C:\\XVT_INSTALL\\XVT", 8, 233, 488, 21, false, false},
    {Label2, "Label2", L"Static", L"Installationsverzeichnis:", 8, 10, 115, 13, true, true},
    {edDestFolder, "edDestFolder", L"Edit", nullptr, 8, 29, 488, 21, false, true},
    {Label3, "Label3", L"Static", L"Destination file:", 8, 176, 75, 13, true, false},
    {edFilename, "edFilename", L"Edit", nullptr, 8, 192, 488, 21, false, false},
    {pbProgress, "pbProgress", L"msctls_progress32", nullptr, 8, 58, 488, 21, false, true},
    {lblFilename, "lblFilename", L"Static", L"Ready", 8, 121, 31, 13, true, false},
    {btnSrc, "btnSrc", L"Button", L"...", 501, 233, 21, 21, false, false},
    {btnDestFile, "btnDestFile", L"Button", L"...", 501, 192, 21, 21, false, false},
    {btnDestFolder, "btnDestFolder", L"Button", L"...", 501, 29, 21, 21, false, true},
    {BitBtn1, "BitBtn1", L"Button", L"ADD LNK", 89, 88, 75, 25, false, false},
    {cb_1, "cb_1", L"Button", L"Verknüpfung auf dem Desktop erstellen", 256, 93, 240, 17, false,
     true},
    {Button1, "Button1", L"Button", L"Button1", 152, 128, 75, 25, false, false},
};

constexpr COLORREF kLavenderFormColor = RGB(0xEC, 0xE8, 0xF5);

// Only the two folders this driver needs, both with a trailing backslash so that file names can be
// appended directly.
struct Context {
    std::wstring binFolder;   // where the programs lie, with a trailing "\"
    std::wstring shotFolder;  // where screenshots go, with a trailing "\"
};

// Passes the margin through to driver::screenshot; 12 is the default.
void screenshot(const Context& context, HWND window, const wchar_t* name, int margin = 12) {
    driver::screenshot(context.shotFolder, window, name, margin);
}

// --- The styled window, step by step -----------------------------------------------------------

struct Window {
    // A reference: the Program must outlive the Window, which holds nothing else but the form
    // handle.
    const Program& program;
    HWND form;
    HWND control(int id) const { return GetDlgItem(form, id); }
    bool enabled(int id) const { return IsWindowEnabled(control(id)); }
    // The activation counter stays at 1 through every later section. Several sections check this
    // to show that FormActivate runs only on the first activation.
    UINT_PTR activations() const { return counter(form, L"SetupTest.Activations"); }
    UINT_PTR destChanges() const { return counter(form, L"SetupTest.DestChanges"); }
};

// Must run first among the styled sections, because it expects the counters and the focus exactly
// as the program left them at start.
void checkStartState(const Window& w, const std::wstring& exePath) {
    section("start: show, activation, proposals");
    check(counter(w.form, L"SetupTest.ShowEnabled") == 1,
          "\"Installieren \" disabled when FormShow has run");
    check(waitFor([&] { return w.activations() == 1; }), "FormActivate ran once");
    check(w.enabled(btnUnCompress), "\"Installieren \" enabled after the first activation");
    check(focusOf(w.program.thread()) == w.control(edDestFolder), "the focus is in edDestFolder");

    // The proposal is the common application data folder with the product's folder name appended.
    wchar_t commonAppData[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, commonAppData, CSIDL_COMMON_APPDATA, FALSE);
    checkText(text(w.control(edDestFolder)), std::wstring(commonAppData) + L"\\SOLVAMIRENT_P",
              "installation folder proposal");
    // The hidden archive field proposes XVT_SETUP.inst beside the program itself. folderOf is
    // expected to end in a backslash, since the name is appended directly.
    checkText(text(w.control(edFilename)), folderOf(exePath) + L"XVT_SETUP.inst",
              "hidden archive field");
}

void checkLayout(const Window& w) {
    section("layout of the window");
    checkText(text(w.form), L"SolvaMirent (P) - Installation", "caption");
    RECT client;
    GetClientRect(w.form, &client);
    // The client size is fixed at 536 x 156. checkMaximise measures its growth from these same
    // numbers.
    check(client.right == 536 && client.bottom == 156,
          "client area 536 x 156: " + describe(client));
    check(centredOnScreen(w.form), "centred on the screen");
    const LONG_PTR style = GetWindowLongPtrW(w.form, GWL_STYLE);
    check((style & WS_MAXIMIZEBOX) && (style & WS_MINIMIZEBOX) && !(style & WS_THICKFRAME),
          "single border: minimise and maximise boxes, no sizing frame");
    // Being owned, with no WS_EX_APPWINDOW, is what keeps the form off the taskbar.
    // checkSwitchAway later uses that owner as the window that minimises.
    check(GetWindow(w.form, GW_OWNER) != nullptr &&
              !(GetWindowLongPtrW(w.form, GWL_EXSTYLE) & WS_EX_APPWINDOW),
          "the main window is owned by the application window (no taskbar entry of its own)");

    for (const Expected& e : kControls) {
        const HWND control = w.control(e.id);
        // A missing control skips its remaining checks, so it gives one failure and not a null
        // handle in later calls.
        if (!check(control != nullptr, std::string(e.name) + " exists")) continue;
        const std::string name = e.name;
        // The class name is compared without case, because class names are case-insensitive.
        check(_wcsicmp(className(control).c_str(), e.windowClass) == 0,
              name + " is a " + utf8(e.windowClass) + " (" + utf8(className(control)) + ")");
        if (e.text) checkText(text(control), e.text, name + " text");
        const RECT r = clientBounds(control);
        if (e.autoSized) {
            check(r.left == e.left && r.top == e.top && r.right > r.left &&
                      r.bottom - r.top >= 12 && r.bottom - r.top <= 16,
                  name + " at " + std::to_string(e.left) + "," + std::to_string(e.top) +
                      ", sized to its caption: " + describe(r));
        } else {
            check(sameBounds(r, e.left, e.top, e.width, e.height), name + " bounds " + describe(r));
        }
        check((IsWindowVisible(control) != 0) == e.visible,
              name + (e.visible ? " visible" : " hidden"));
    }
    check(SendMessageW(w.control(cb_1), BM_GETCHECK, 0, 0) == BST_CHECKED, "cb_1 ticked");
    const HWND bar = w.control(pbProgress);
    // PBM_GETRANGE with TRUE returns the low limit and with FALSE the high limit, so the range
    // 0..100 is read in two calls.
    check(SendMessageW(bar, PBM_GETRANGE, TRUE, 0) == 0 &&
              SendMessageW(bar, PBM_GETRANGE, FALSE, 0) == 100 &&
              SendMessageW(bar, PBM_GETPOS, 0, 0) == 0,
          "progress bar range 0 to 100, position 0");
    // Disabled because the source field holds a folder that does not exist. checkPackagingRule
    // tries the rule case by case.
    check(!w.enabled(btnCompress), "btnCompress disabled (C:\\XVT_INSTALL\\XVT does not exist)");
    check(w.enabled(Button1), "Button1 keeps its form state, enabled");
}

void checkStyled(const Context& context, const Window& w) {
    section("the style Lavender Classico");
    // BS_TYPEMASK strips every style bit but the button type. Owner-drawn means the style paints
    // the control, not the system.
    const auto buttonType = [&](int id) {
        return GetWindowLongPtrW(w.control(id), GWL_STYLE) & BS_TYPEMASK;
    };
    check(buttonType(btnUnCompress) == BS_OWNERDRAW, "\"Installieren \" is drawn by the style");
    check(buttonType(cb_1) == BS_OWNERDRAW, "the check box is drawn by the style");
    check(pixelAt(w.form, 300, 140) == kLavenderFormColor, "the window's background is lavender");
    // Caret behind the text, as after typing: a calm picture.
    const HWND field = w.control(edDestFolder);
    // Puts the caret after the last character with no selection, so the screenshot shows no
    // highlighted text.
    SendMessageW(field, EM_SETSEL, 0x7FFF, 0x7FFF);
    screenshot(context, w.form, L"setup-window.png");
}

// Progress arrives after every piece of a file, and the window is repainted after each: a report
// that moves the fill by less than a pixel must paint nothing, and one that moves it must paint
// only the strip between the old and the new end.
void checkBarRepaints(const Window& w) {
    // Uses a range of one million so that a report can move the fill by a fraction of a pixel. The
    // hook counts bar paints and records the width of the last painted strip.
    section("the progress bar repaints only where its fill changes");
    const HWND bar = w.control(pbProgress);
    const auto paints = [&] { return counter(w.form, L"SetupTest.BarPaints"); };
    // Waits until idle, sleeps, and waits until idle again, so that a paint queued after the first
    // idle is counted before the next reading.
    const auto settle = [&] {
        waitUntilIdle(w.form);
        Sleep(300);  // time for a pending paint to happen
        waitUntilIdle(w.form);
    };
    RECT client;
    GetClientRect(bar, &client);
    // For a client width of 488 this gives inner = 484. The 4 pixels are taken as border and gap
    // together.
    const int inner = client.right - 4;  // inside the border and the gap
    // With inner = 484, onePixel = 1000000 / 484 = 2066 units.
    const int range = 1000000, onePixel = range / inner;
    // At the start of a pixel column: half a pixel more stays within it.
    const int start = (inner / 2 * range + inner - 1) / inner;
    SendMessageW(bar, PBM_SETRANGE32, 0, range);
    SendMessageW(bar, PBM_SETPOS, start, 0);
    settle();
    const UINT_PTR before = paints();
    // Each step adds onePixel / 400 = 5 units, so 200 steps move 1000 units in all, less than the
    // half pixel of 1033. The fill therefore never crosses a column edge.
    for (int step = 1; step <= 200; ++step)
        SendMessageW(bar, PBM_SETPOS, start + step * (onePixel / 400), 0);
    settle();
    check(paints() == before, "200 reports within one pixel painted nothing (" +
                                  std::to_string(paints() - before) + " paints)");
    // Three and a half pixels past the start: 500000 + 6198 + 1033 = 507231, so exactly one paint
    // is expected.
    SendMessageW(bar, PBM_SETPOS, start + 3 * onePixel + onePixel / 2, 0);
    check(waitFor([&] { return paints() == before + 1; }, 3000),
          "a report three pixels further painted once");
    const UINT_PTR width = counter(w.form, L"SetupTest.BarPaintWidth");
    // A strip of 3 to 5 pixels leaves room for rounding at both ends of the change. A repaint of
    // the whole bar would report nearly its full width.
    check(width >= 3 && width <= 5, "only the changed strip: " + std::to_string(width) + " of " +
                                        std::to_string(client.right) + " pixels");
    // Restores range 0..100 and position 0, the state checkLayout found, for the sections that
    // follow.
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
}

// Runs OnChange through the field's text. Setting "" and then " " counts two changes, and setting
// " " again counts none, because the text did not change.
void checkInstallRule(const Window& w) {
    section("install enabling rule");
    const HWND field = w.control(edDestFolder);
    const std::wstring proposal = text(field);

    UINT_PTR changes = w.destChanges();
    setText(field, L"");
    check(!w.enabled(btnUnCompress), "empty folder field: \"Installieren \" disabled");
    setText(field, L" ");
    check(w.enabled(btnUnCompress), "one blank: \"Installieren \" enabled");
    check(w.destChanges() == changes + 2, "each change ran OnChange once");
    setText(field, L" ");
    check(w.destChanges() == changes + 2, "setting the same text runs no OnChange");

    // The same by keyboard: select all, delete, type a blank (posted, through the message loop).
    SendMessageW(field, EM_SETSEL, 0, -1);
    // After select-all, a posted backspace deletes the whole selection. It passes through the
    // program's message loop, so the result is awaited and not read at once.
    PostMessageW(field, WM_CHAR, VK_BACK, 0);
    check(waitFor([&] { return text(field).empty() && !w.enabled(btnUnCompress); }),
          "typed away: field empty, \"Installieren \" disabled");
    PostMessageW(field, WM_CHAR, L'x', 0);
    check(waitFor([&] { return text(field) == L"x" && w.enabled(btnUnCompress); }),
          "one character typed: \"Installieren \" enabled");
    // Puts the proposal back, so that Installieren is enabled again for the sections that follow.
    setText(field, proposal);
}

// The archive name is set before the source folder in each case, so when the rule runs on the
// source change, both fields already hold the case's values.
void checkPackagingRule(const Window& w) {
    section("packaging enabling rule (hidden controls)");
    const HWND source = w.control(edSrcFolder), archive = w.control(edFilename);
    const std::wstring archiveProposal = text(archive);
    struct Case {
        const wchar_t* source;
        const wchar_t* archive;
        bool enabled;
        const char* what;
    };
    // The rule as these cases encode it: the source must be an existing folder, not a file, and
    // the archive name must not be empty.
    const Case cases[] = {
        {L"C:\\windows", archiveProposal.c_str(), true, "existing folder and a file name"},
        {L"C:\\windows", L"", false, "empty file name"},
        {L"C:\\windows", L"x", true, "any file name"},
        {L"C:\\windows\\win.ini", L"x", false, "a file is no folder"},
        {L"C:\\nowhere\\XVT", L"x", false, "missing folder"},
        {L"", L"x", false, "empty folder"},
    };
    for (const Case& c : cases) {
        setText(archive, c.archive);
        setText(source, c.source);
        check(w.enabled(btnCompress) == c.enabled,
              std::string(c.what) + ": btnCompress " + (c.enabled ? "enabled" : "disabled"));
    }
    // Restores the start state, with the missing source folder, so btnCompress is disabled again
    // as checkLayout found it.
    setText(archive, archiveProposal);
    setText(source, L"C:\\XVT_INSTALL\\XVT");
    check(w.enabled(Button1), "Button1 not governed by the rule");
}

void checkTabOrder(const Window& w) {
    section("tab order");
    const HWND field = w.control(edDestFolder);
    // The keys are posted, but focus moves only while the form is in front, so the section waits
    // for the foreground first.
    SetForegroundWindow(w.form);
    waitFor([&] { return GetForegroundWindow() == w.form; });
    // A key goes to the window that has the focus, as the keyboard sends it.
    const auto tabFrom = [&](HWND from) {
        PostMessageW(from, WM_KEYDOWN, VK_TAB, 0);
        waitFor([&] { return focusOf(w.program.thread()) != from; }, 3000);
        return focusOf(w.program.thread());
    };
    // The cycle has four stops, so five Tabs at most reach the field from wherever an earlier
    // section left the focus.
    for (int i = 0; i < 5 && focusOf(w.program.thread()) != field; ++i)
        tabFrom(focusOf(w.program.thread()));
    check(focusOf(w.program.thread()) == field, "focus in edDestFolder");

    const int order[] = {btnDestFolder, btnUnCompress, cb_1, edDestFolder};
    HWND at = field;
    std::string visited;
    bool inOrder = true;
    // Walks four Tabs from the field and expects btnDestFolder, btnUnCompress, cb_1 and then the
    // field again. Each ID is recorded so that a failure shows the actual path.
    for (int id : order) {
        at = tabFrom(at);
        inOrder = inOrder && at == w.control(id);
        visited += std::to_string(GetDlgCtrlID(at)) + " ";
    }
    check(inOrder, "Tab visits edDestFolder, btnDestFolder, btnUnCompress, cb_1 and wraps (IDs " +
                       visited + ")");

    // No button is a default or cancel button: Enter and Escape start nothing, not even on
    // the focused "..." button.
    at = tabFrom(field);
    // Each key is sent both as WM_KEYDOWN and as WM_CHAR, so neither path may open a dialog or
    // move the focus.
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        PostMessageW(at, WM_KEYDOWN, key, 0);
        PostMessageW(at, WM_CHAR, key, 0);
    }
    Sleep(500);
    // No dialog window of class #32770, an enabled form and an unchanged focus together show that
    // both keys were ignored.
    check(topWindows(w.program.process(), L"#32770").empty() && IsWindowEnabled(w.form) &&
              focusOf(w.program.thread()) == w.control(btnDestFolder),
          "Enter and Escape start nothing");
    for (int i = 0; i < 5 && focusOf(w.program.thread()) != field; ++i)
        tabFrom(focusOf(w.program.thread()));

    const std::wstring proposal = text(field);
    setText(field, L"");
    // With the field empty, Installieren is disabled, so two Tabs from the field go btnDestFolder
    // and then cb_1.
    at = tabFrom(tabFrom(field));
    check(at == w.control(cb_1), "a disabled \"Installieren \" is skipped");
    setText(field, proposal);
    // The proposal enables the button again, but one Tab from cb_1 still wraps straight to the
    // field.
    at = tabFrom(at);
    check(at == field, "back in the field");
}

void checkFolderDialog(const Context& context, const Window& w) {
    section("folder dialog");
    const HWND field = w.control(edDestFolder);
    // Lower-case on purpose: the dialog returns the folder as "C:\windows". That is a different
    // text, so confirming is expected to run OnChange once.
    setText(field, L"c:\\windows");
    const UINT_PTR changes = w.destChanges();

    // Posted, not sent: the click handler runs the dialog modally, and a sent click would block
    // the driver until the dialog closed.
    PostMessageW(w.control(btnDestFolder), BM_CLICK, 0, 0);
    HWND dialog = waitForTopWindow(w.program.process(), L"#32770");
    if (!check(dialog != nullptr, "\"...\" opens the folder dialog")) return;
    // The dialog may first appear and then be moved, so centring is awaited for up to 3 seconds
    // before it is checked.
    waitFor([&] { return centredOnScreen(dialog); }, 3000);
    check(centredOnScreen(dialog), "dialog centred on the screen");
    check(!IsWindowEnabled(w.form), "main window disabled while the dialog is open");
    bool instruction = false, newFolder = false;
    for (HWND c : children(dialog)) {
        instruction = instruction || text(c) == L"Installationsordner wählen:";
        newFolder = newFolder || (GetDlgCtrlID(c) == 0x3746 && IsWindowVisible(c));
    }
    check(instruction, "instruction text \"Installationsordner wählen:\"");
    check(newFolder, "new-style browser with a button for a new folder");
    Sleep(300);  // let the tree finish drawing for the picture
    screenshot(context, dialog, L"folder-dialog.png");

    // IDCANCEL through WM_COMMAND closes the dialog as its Cancel button would.
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    check(waitFor([&] { return !IsWindow(dialog) && IsWindowEnabled(w.form); }),
          "cancelled: dialog gone, main window enabled");
    check(waitFor([&] { return GetForegroundWindow() == w.form; }, 3000),
          "main window active again");
    checkText(text(field), L"c:\\windows", "cancel leaves the field");
    check(w.destChanges() == changes, "cancel runs no OnChange");

    PostMessageW(w.control(btnDestFolder), BM_CLICK, 0, 0);
    dialog = waitForTopWindow(w.program.process(), L"#32770");
    if (!check(dialog != nullptr, "dialog open again")) return;
    Sleep(300);
    // OK with no choice of its own confirms the folder the dialog started in.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    check(waitFor([&] { return !IsWindow(dialog) && IsWindowEnabled(w.form); }),
          "confirmed: dialog gone");
    checkText(text(field), L"C:\\windows", "the start folder was selected and is the choice");
    check(w.destChanges() == changes + 1, "the new text ran OnChange once");
    // A modal dialog returning the focus to the form must not count as a second activation.
    check(w.activations() == 1, "FormActivate did not run again after the dialog");
}

// The hidden "..." buttons of the packaging step, clicked the way the button itself would
// report it: WM_COMMAND with BN_CLICKED to the window.
void checkPackagingDialogs(const Context& context, const Window& w) {
    section("packaging dialogs (hidden buttons)");
    // Hidden buttons do not take part in normal input, so the notification their parent would get
    // is posted directly.
    const auto click = [&](int id) {
        PostMessageW(w.form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(w.control(id)));
    };
    const HWND source = w.control(edSrcFolder), archive = w.control(edFilename);
    setText(source, L"C:\\windows");

    click(btnSrc);
    HWND dialog = waitForTopWindow(w.program.process(), L"#32770");
    if (!check(dialog != nullptr, "btnSrc opens the folder dialog")) return;
    bool instruction = false, newFolder = false;
    for (HWND c : children(dialog)) {
        instruction = instruction || text(c) == L"Quellordner wählen:";
        newFolder = newFolder || (GetDlgCtrlID(c) == 0x3746 && IsWindowVisible(c));
    }
    check(instruction, "instruction text \"Quellordner wählen:\"");
    // The source dialog is expected to be the older browser: the same control check as the folder
    // dialog must find no visible new-folder button.
    check(!newFolder, "classic browser: no button for a new folder");
    const HWND status = GetDlgItem(dialog, 0x3743);
    // The status line is filled after the dialog opens, so it is polled for up to 3 seconds until
    // it names the folder.
    check(status &&
              waitFor([&] { return text(status).find(L"windows") != std::wstring::npos; }, 3000),
          "status line shows the selected folder: \"" + utf8(status ? text(status) : L"") + "\"");
    check(centredOnScreen(dialog), "dialog centred on the screen");
    Sleep(300);
    screenshot(context, dialog, L"folder-dialog-classic.png");
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    check(waitFor([&] { return !IsWindow(dialog) && IsWindowEnabled(w.form); }), "cancelled");
    checkText(text(source), L"C:\\windows", "cancel leaves the source folder");

    const std::wstring proposal = text(archive);
    click(btnDestFile);
    dialog = waitForTopWindow(w.program.process(), L"#32770");
    if (!check(dialog != nullptr, "btnDestFile opens the save dialog")) return;
    checkText(text(dialog), L"Select destination file", "save dialog title");
    check(!IsWindowEnabled(w.form), "main window disabled while the dialog is open");
    const HWND name = GetDlgItem(dialog, 0x47C);  // the file name box
    check(name && text(name).find(L"XVT_SETUP.inst") != std::wstring::npos,
          "proposed file name: \"" + utf8(name ? text(name) : L"") + "\"");
    const std::wstring chosen = L"C:\\windows\\temp\\XVT_SETUP.inst";
    // The full path goes into the name box, so the field must receive it unchanged, as checked
    // below.
    if (name) setText(name, chosen);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    check(waitFor([&] { return !IsWindow(dialog) && IsWindowEnabled(w.form); }),
          "confirmed: dialog gone");
    checkText(text(archive), chosen, "the chosen file is the archive file");
    // Both fields are restored, so btnCompress returns to the disabled start state.
    setText(archive, proposal);
    setText(source, L"C:\\XVT_INSTALL\\XVT");
}

void checkSwitchAway(const Window& w) {
    section("switching away and back");
    const HWND field = w.control(edDestFolder);
    setText(field, L"C:\\Mein Ziel");

    // The class is registered on every call without checking the result; only the created window
    // matters here.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DriverWindow";
    RegisterClassW(&wc);
    // A visible window of the driver's own, destroyed when it leaves scope, so the form really
    // loses and regains the foreground.
    const platform::UniqueWindow other(
        CreateWindowExW(0, L"DriverWindow", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        20, 20, 300, 120, nullptr, nullptr, wc.hInstance, nullptr));
    SetForegroundWindow(other.get());
    check(waitFor([&] { return GetForegroundWindow() == other.get(); }),
          "another program is in front");
    SetForegroundWindow(w.form);
    check(waitFor([&] { return GetForegroundWindow() == w.form; }),
          "the installer is in front again");
    checkText(text(field), L"C:\\Mein Ziel", "the typed folder survives");
    check(w.activations() == 1, "FormActivate did not run again");

    // The owner is the window that stands for the program on the taskbar. Minimising hides the
    // form and makes the owner iconic, and restoring goes through the owner.
    const HWND application = GetWindow(w.form, GW_OWNER);
    PostMessageW(w.form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    check(waitFor([&] { return !IsWindowVisible(w.form) && IsIconic(application); }),
          "minimised to the taskbar button");
    PostMessageW(application, WM_SYSCOMMAND, SC_RESTORE, 0);
    check(waitFor([&] { return IsWindowVisible(w.form) && !IsIconic(application); }), "restored");
    checkText(text(field), L"C:\\Mein Ziel", "the folder survives minimising");
    check(w.activations() == 1, "FormActivate still ran only once");
}

void checkMaximise(const Window& w) {
    section("maximising");
    PostMessageW(w.form, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    if (!check(waitFor([&] { return IsZoomed(w.form) != 0; }), "maximised")) return;
    RECT client;
    // The window may report itself maximised a moment before it has its new size.
    waitFor([&] { return GetClientRect(w.form, &client) && client.right > 536; }, 3000);
    // The growth in each direction. For example, a 1024 x 700 client area gives dw = 488 and dh =
    // 544.
    const int dw = client.right - 536, dh = client.bottom - 156;
    check(dw > 0 && dh > 0, "client area grew: " + describe(client));
    const auto bounds = [&](int id) { return clientBounds(w.control(id)); };
    // The controls move one after the other while the window lays itself out.
    waitFor([&] { return bounds(btnDestFolder).left == 501 + dw; }, 3000);
    // Fields anchored left and right widen by dw. The progress bar, the button and the check box
    // stay as they were.
    check(sameBounds(bounds(edDestFolder), 8, 29, 488 + dw, 21),
          "folder field widened: " + describe(bounds(edDestFolder)));
    check(sameBounds(bounds(btnDestFolder), 501 + dw, 29, 21, 21),
          "\"...\" at the right edge: " + describe(bounds(btnDestFolder)));
    check(sameBounds(bounds(pbProgress), 8, 58, 488, 21), "progress bar stays");
    check(sameBounds(bounds(btnUnCompress), 8, 88, 75, 25), "\"Installieren \" stays");
    check(sameBounds(bounds(cb_1), 256, 93, 240, 17), "check box stays");
    check(sameBounds(bounds(edFilename), 8, 192, 488 + dw, 21), "hidden archive field widened too");
    // The label anchored to the bottom moves down by dh, so its distance to the bottom edge is
    // unchanged.
    check(bounds(lblFilename).top == 121 + dh, "file label keeps its distance to the bottom");

    PostMessageW(w.form, WM_SYSCOMMAND, SC_RESTORE, 0);
    check(waitFor([&] { return !IsZoomed(w.form); }), "restored from maximised");
    // Waits for the "..." button to be back at 501 before the restored layout is checked.
    waitFor([&] { return bounds(btnDestFolder).left == 501; }, 3000);
    check(sameBounds(bounds(edDestFolder), 8, 29, 488, 21) &&
              sameBounds(bounds(btnDestFolder), 501, 29, 21, 21),
          "field and \"...\" back in place");
}

// Each case sets a text that makes edDestFolder's OnChange raise. The sending thread waits
// inside SendMessage until the box is answered, as the handler does.
void checkErrorBoxes(const Context& context, const Window& w, const std::wstring& exePath) {
    section("an exception escaping a handler");
    const HWND field = w.control(edDestFolder);
    struct Case {
        const wchar_t* message;
        const wchar_t* shown;
    };
    // Each pair is a message and the text the box is expected to show. In these cases a full stop
    // is added unless the text ends in '.', '!', ')' or a blank; "Zahl 5" and "Pfad/" gain one,
    // "Leer " does not.
    const Case cases[] = {
        {L"Kaputt", L"Kaputt."}, {L"Ende.", L"Ende."},
        {L"Hallo!", L"Hallo!"},  {L"(in Klammern)", L"(in Klammern)"},
        {L"Leer ", L"Leer "},    {L"Zahl 5", L"Zahl 5."},
        {L"Pfad/", L"Pfad/."},   {L"Ärger ä", L"Ärger ä."},
    };
    bool first = true;
    for (const Case& c : cases) {
        const std::wstring value = std::wstring(L"!raise!") + c.message;
        // The send runs on a thread of its own, so the driver can find and answer the box while
        // the handler waits inside the send.
        const SentMessage sender(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
        const HWND box = waitForTopWindow(w.program.process(), L"TMessageForm");
        if (!check(box != nullptr, "error box for \"" + utf8(c.message) + "\"")) continue;
        const MessageBoxParts parts = messageBoxParts(box);
        checkText(parts.message, c.shown, "message with the full-stop rule");
        // The parts of the box that never change are checked, and a screenshot taken, only for the
        // first case.
        if (first) {
            checkText(parts.caption, titleFor(exePath), "caption: the application title");
            check(parts.icon, "an icon");
            check(parts.buttons.size() == 1 && text(parts.buttons[0]) == L"OK",
                  "one button \"OK\"");
            check(!IsWindowEnabled(w.form), "main window disabled while the box is open");
            check(centredOnScreen(box), "box centred on the screen");
            screenshot(context, box, L"error-box.png");
            first = false;
        }
        // The one button is default and cancel button alike: the box answers a click,
        // Enter, Escape and its close box.
        const int way = static_cast<int>(&c - cases) % 4;
        const char* ways[] = {"a click", "Enter", "Escape", "the close box"};
        if (way == 0 && !parts.buttons.empty()) PostMessageW(parts.buttons[0], BM_CLICK, 0, 0);
        // Keys go to the window focused in the program's thread, which is the button inside the
        // box.
        if (way == 1) PostMessageW(focusOf(w.program.thread()), WM_KEYDOWN, VK_RETURN, 0);
        if (way == 2) PostMessageW(focusOf(w.program.thread()), WM_KEYDOWN, VK_ESCAPE, 0);
        if (way == 3) PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        check(waitFor([&] { return !IsWindow(box); }),
              std::string("the box closes on ") + ways[way]);
    }
    check(waitFor([&] { return IsWindowEnabled(w.form) != 0; }), "the window is enabled again");
    // The field keeps the last text set, "!raise!Ärger ä", because the failing handler leaves the
    // text in place.
    checkText(text(field), L"!raise!Ärger ä", "the field keeps what the handler left");
    setText(field, L"C:\\Ziel");
    check(w.enabled(btnUnCompress) && text(field) == L"C:\\Ziel", "the window stays usable");
    check(w.activations() == 1, "FormActivate did not run again after the boxes");
}

// The order matters. checkStartState needs the state at start, every later section restores what
// it changed, and the counter of activations must stay at 1 throughout.
void runStyledWindow(const Context& context) {
    const std::wstring exe = context.binFolder + L"setup_testhooks.exe";
    Program program(exe);
    const HWND form = waitForMainWindow(program, exe);
    if (!form) return;
    const Window w{program, form};
    // A missing style would show an error box before the main window, as runWithoutStyle expects
    // from its build.
    check(topWindows(program.process(), L"TMessageForm").empty(),
          "no error box: the style was found");

    checkStartState(w, exe);
    checkLayout(w);
    checkStyled(context, w);
    checkBarRepaints(w);
    checkInstallRule(w);
    checkPackagingRule(w);
    checkTabOrder(w);
    checkFolderDialog(context, w);
    checkPackagingDialogs(context, w);
    checkSwitchAway(w);
    checkMaximise(w);
    checkErrorBoxes(context, w, exe);

    section("closing");
    // Posted, so the program closes through its own message loop. The exit code then shows whether
    // it ended normally.
    PostMessageW(form, WM_CLOSE, 0, 0);
    check(program.waitForExit() == 0, "closing the window ends the program with exit code 0");
}

// --- Without the style -----------------------------------------------------------------------

void runWithoutStyle(const Context& context) {
    // This build lacks the style, so an error box must come before any main window.
    section("style resource absent");
    Program program(context.binFolder + L"setup_nostyle.exe");
    if (!check(program.started(), "start setup_nostyle.exe")) return;
    const HWND box = waitForTopWindow(program.process(), L"TMessageForm");
    if (!check(box != nullptr, "an error box appears")) return;
    check(topWindows(program.process(), L"TInstallerMainForm").empty(), "before the main window");
    const MessageBoxParts parts = messageBoxParts(box);
    checkText(parts.caption, L"Fehler", "caption");
    checkText(parts.message, L"Stil 'Lavender Classico' nicht gefunden", "text");
    check(parts.icon, "an icon");
    check(parts.buttons.size() == 1 && text(parts.buttons[0]) == L"S&chließen",
          "one button \"S&chließen\"");
    check(centredOnScreen(box), "centred on the screen");
    screenshot(context, box, L"style-missing.png");

    // The button's access key C answers the box.
    PostMessageW(box, WM_CHAR, L'c', 0);
    const HWND form = waitForTopWindow(program.process(), L"TInstallerMainForm");
    if (!check(form != nullptr, "after the box the main window opens")) return;
    check(!IsWindow(box), "the box is gone");
    const Window w{program, form};
    check(waitFor([&] { return w.activations() == 1 && w.enabled(btnUnCompress); }),
          "activated, \"Installieren \" enabled");
    const auto type = [&](int id) {
        return GetWindowLongPtrW(w.control(id), GWL_STYLE) & BS_TYPEMASK;
    };
    check(type(btnUnCompress) == BS_PUSHBUTTON, "\"Installieren \" is the system's push button");
    check(type(cb_1) == BS_AUTOCHECKBOX &&
              SendMessageW(w.control(cb_1), BM_GETCHECK, 0, 0) == BST_CHECKED,
          "cb_1 is the system's check box, ticked");
    check(pixelAt(form, 300, 140) == GetSysColor(COLOR_BTNFACE),
          "the background is the system's button face");
    SendMessageW(w.control(edDestFolder), EM_SETSEL, 0x7FFF, 0x7FFF);
    screenshot(context, form, L"setup-window-unstyled.png");
    PostMessageW(form, WM_CLOSE, 0, 0);
    check(program.waitForExit() == 0, "ends with exit code 0");
}

// --- The program as shipped ------------------------------------------------------------------

std::string resourceText(HMODULE module, const wchar_t* name, const wchar_t* type) {
    const HRSRC info = FindResourceW(module, name, type);
    if (!info) return {};
    const HGLOBAL block = LoadResource(module, info);
    return {static_cast<const char*>(LockResource(block)), SizeofResource(module, info)};
}

void runShipped(const Context& context) {
    section("setup.exe as shipped");
    const std::wstring exe = context.binFolder + L"setup.exe";
    // Loaded as a data file, so no code of the program runs; FreeLibrary unloads it when image
    // leaves scope.
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> image(
        LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), FreeLibrary);
    if (check(image != nullptr, "resources readable")) {
        const HMODULE module = image.get();
        const std::string manifest = resourceText(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
        check(manifest.find("level=\"asInvoker\"") != std::string::npos, "manifest: asInvoker");
        check(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") !=
                  std::string::npos,
              "manifest: common controls 6");
        check(FindResourceW(module, L"MAINICON", RT_GROUP_ICON) != nullptr, "icon MAINICON");
        check(resourceText(module, L"LAVENDERCLASSICO", L"UISTYLE")
                      .find("name = Lavender Classico") != std::string::npos,
              "style resource UISTYLE/LAVENDERCLASSICO");
        check(FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION) != nullptr,
              "version information");
    }
    DWORD ignored = 0;
    // A size of 0 gives an empty vector, and the check then fails at its first condition before
    // any version call is made.
    std::vector<char> version(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    wchar_t* description = nullptr;
    UINT length = 0;
    check(!version.empty() &&
              GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(version.size()),
                                  version.data()) &&
              VerQueryValueW(version.data(), L"\\StringFileInfo\\040704B0\\FileDescription",
                             reinterpret_cast<void**>(&description), &length) &&
              std::wstring(description) == L"SolvaMirent (P) - Installation",
          "version information: file description");

    Program program(exe);
    const HWND form = waitForMainWindow(program, exe);
    if (!form) return;
    check(topWindows(program.process(), L"TMessageForm").empty(), "no error box");
    check((GetWindowLongPtrW(GetDlgItem(form, btnUnCompress), GWL_STYLE) & BS_TYPEMASK) ==
              BS_OWNERDRAW,
          "styled");
    // The hooked builds set this property, so its absence shows that the shipped build carries no
    // test hooks.
    check(GetPropW(form, L"SetupTest.Activations") == nullptr,
          "no test hooks in the shipped program");
    // The owner window's text is the title shown on the taskbar button.
    checkText(text(GetWindow(form, GW_OWNER)), titleFor(exe), "application title (taskbar button)");
    PostMessageW(form, WM_CLOSE, 0, 0);
    check(program.waitForExit() == 0, "ends with exit code 0");
}

}  // namespace

// Runs the shipped build, the styled build with hooks, and the build without the style, one after
// another. A missing argument ends the run with exit code 2.
int main() {
    const auto line = readCommandLine();
    if (!line) {
        std::fprintf(stderr, "usage: setup_window_driver <folder for screenshots>\n");
        return 2;
    }
    const Context context{line->bin, line->shots};

    runShipped(context);
    runStyledWindow(context);
    runWithoutStyle(context);

    // The exit code of the run comes from finish, which is given the screenshot folder.
    return finish(context.shotFolder);
}
