/*
 * Shared helpers for the setup.exe scenarios: working paths, a sample file tree, and a
 * distribution folder with a copy of setup.exe and its archive. Once unpacking ends,
 * checkConfirmation or checkErrorBox inspects the message box, and answer then replies to it by
 * click, key or close. checkStarted and checkNotStarted look for the marker file the product
 * writes on start. The progress bar is read both through its messages and through the pixels drawn
 * on screen by BarWatcher.
 */
#include "SetupAutomation.h"

#include <commctrl.h>

#include "platform/WinHandles.h"

namespace driver {

// Ends with a backslash, so callers append folder names directly.
const std::wstring kWork = L"C:\\e2e\\";
const std::wstring kProgram = L"SOLVAMIRENT_P.EXE";
const std::wstring kConfirmation =
    L"Installation ist abgeschlossen!\r Soll die Anwendung jetzt geöffnet werden?";

Tree smallTree(const Context& c) {
    return {
        {kProgram, c.product},
        {L"LIESMICH.txt", "SolvaMirent (P)\r\nTestinstallation.\r\n"},
        {L"Übersicht.txt", "Umlaute im Namen: \xC4\xD6\xDC\r\n"},
        {L"Daten\\Messwerte.csv", measurements(2000)},
        {L"Daten\\Vorlagen\\Bericht.txt", "Bericht\r\n=======\r\n"},
    };
}

void removeInstallTraces() {
    recordQuickLaunch(L"");
    removeShortcuts();
}

// The main window is disabled while a box is open; it may take a moment to be enabled again after
// the box closes, hence the wait of up to three seconds.
bool Setup::stillOpen() {
    return check(program_.running() && IsWindowVisible(form_) &&
                     waitFor([&] { return IsWindowEnabled(form_) != FALSE; }, 3000) &&
                     enabled(btnUnCompress),
                 "the program runs on, its window open and \"Installieren \" enabled");
}

std::wstring distribute(const std::wstring& bin, const std::wstring& name,
                        const std::optional<std::string>& archive, const std::wstring& exeName) {
    // The returned folder ends with a backslash, so callers append "setup.exe" to it directly.
    const std::wstring folder = kWork + name + L"\\";
    makeFolders(folder);
    CopyFileW((bin + L"setup.exe").c_str(), (folder + exeName).c_str(), FALSE);
    // Without an archive only setup.exe is copied, as the packaging scenario needs.
    if (archive) writeFile(folder + L"XVT_SETUP.inst", *archive);
    return folder;
}

const char* describe(Answer a) {
    switch (a) {
        case Answer::ClickYes:
            return "a click on \"&Ja\"";
        case Answer::Enter:
            return "Enter";
        case Answer::Escape:
            return "Escape";
        case Answer::ClickCancel:
            return "a click on \"Abbrechen\"";
        case Answer::CloseBox:
            return "the box's close button";
    }
    // Reached only for a value outside the listed answers.
    return "";
}

namespace {

// Clicks the box's button with that caption; a missing button is a failed check, not a
// message posted to nobody.
void clickButton(const MessageBoxParts& parts, const wchar_t* caption) {
    const HWND button = buttonWithText(parts, caption);
    if (check(button != nullptr, std::string("the box has a button ") +
                                     std::string(caption, caption + wcslen(caption))))
        PostMessageW(button, BM_CLICK, 0, 0);
}

std::wstring marker(const std::wstring& folder) {
    return folder + L"\\SOLVAMIRENT_P.started";
}

}  // namespace

// Keys go to the focused window of the program's GUI thread, or to the box when nothing has focus.
// Every answer is posted, so callers wait afterwards through ended or waitDone.
void answer(Setup& setup, HWND box, Answer a) {
    const MessageBoxParts parts = messageBoxParts(box);
    HWND focus = focusOf(setup.program().thread());
    if (!focus) focus = box;
    switch (a) {
        case Answer::ClickYes:
            clickButton(parts, L"&Ja");
            break;
        case Answer::Enter:
            PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0);
            break;
        case Answer::Escape:
            PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0);
            break;
        case Answer::ClickCancel:
            clickButton(parts, L"Abbrechen");
            break;
        case Answer::CloseBox:
            PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
    }
}

// Returns false only when there is no box or its caption is wrong. The other failed checks are
// recorded but still return true, so the scenario goes on to answer the box.
bool checkConfirmation(Setup& setup, HWND box) {
    if (!check(box != nullptr, "a box appears")) return false;
    const MessageBoxParts parts = messageBoxParts(box);
    if (!checkText(parts.caption, L"Bestätigen", "caption")) return false;
    checkText(parts.message, kConfirmation, "the two-line question (a carriage return alone)");
    check(parts.icon, "an icon");
    check(parts.buttons.size() == 2 && text(parts.buttons[0]) == L"&Ja" &&
              text(parts.buttons[1]) == L"Abbrechen",
          "buttons \"&Ja\" and \"Abbrechen\", left to right");
    check(focusOf(setup.program().thread()) == buttonWithText(parts, L"&Ja"),
          "\"&Ja\" has the focus");
    check(centredOnScreen(box), "centred on the screen");
    check(!IsWindowEnabled(setup.form()), "the main window is disabled while the box is open");
    return true;
}

bool checkErrorBox(const Context& c, Setup& setup, HWND box, const std::wstring& message,
                   const wchar_t* picture) {
    if (!check(box != nullptr, "an error box appears")) return false;
    const MessageBoxParts parts = messageBoxParts(box);
    checkText(parts.caption, titleFor(setup.exe()), "caption: the program's title");
    checkText(parts.message, message, "message");
    check(parts.icon && parts.buttons.size() == 1 && text(parts.buttons[0]) == L"OK",
          "an icon and one button \"OK\"");
    if (picture) screenshot(c.shots, box, picture, 40);
    PostMessageW(parts.buttons[0], BM_CLICK, 0, 0);
    check(waitFor([&] { return !IsWindow(box); }), "the box closes on \"OK\"");
    return setup.stillOpen();
}

void checkStarted(const std::wstring& folder, const std::wstring& setupFolder) {
    if (!check(waitFor([&] { return exists(marker(folder)); }, 15000),
               "the product was started (its marker file appeared)"))
        return;
    std::optional<std::string> content;
    // The marker may appear before its text is complete, so it is read again for up to three
    // seconds until the working-folder line is in it.
    waitFor(
        [&] {
            content = readFile(marker(folder));
            return content && content->find("working folder=") != std::string::npos;
        },
        3000);
    std::wstring workingFolder = setupFolder;
    // Drops the trailing backslash except on a drive root such as "C:\"; "C:\e2e\dist-neu\"
    // becomes "C:\e2e\dist-neu".
    if (workingFolder.size() > 3 && workingFolder.back() == L'\\') workingFolder.pop_back();
    const std::string want = "program=" + utf8(folder + L"\\" + kProgram) +
                             "\r\nworking folder=" + utf8(workingFolder) + "\r\n";
    check(content && *content == want,
          "it ran from the installation folder, in the installer's current folder: " +
              (content ? *content : std::string("(unreadable)")));
}

void checkNotStarted(const std::wstring& folder) {
    Sleep(1500);  // time enough for a product that was wrongly started to leave its marker
    check(!exists(marker(folder)), "the product was not started");
}

int barMax(HWND bar) {
    // With wParam FALSE, PBM_GETRANGE returns the upper limit of the range.
    return static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
}
int barPosition(HWND bar) {
    return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
}

BarWatcher::BarWatcher(HWND bar) : bar_(bar) {
    const std::vector<COLORREF> row = readRow();
    // The colour at the middle of the row when constructed is taken as the empty track that fill
    // later compares against.
    track_ = row.empty() ? 0 : row[row.size() / 2];
}

int BarWatcher::fill() const {
    const std::vector<COLORREF> row = readRow();
    int filled = 0;
    // Leaves out two pixels at each edge; on a bar 200 pixels wide it counts x from 2 to 197, so
    // at most 196.
    for (size_t x = 2; x + 2 < row.size(); ++x)
        filled += row[x] != track_;
    return filled;
}

std::vector<COLORREF> BarWatcher::readRow() const {
    RECT r;
    GetWindowRect(bar_, &r);
    const int width = r.right - r.left;
    // An empty row makes fill return 0.
    if (width <= 4) return {};
    const platform::WindowDc screen(nullptr);
    const platform::UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const platform::UniqueBitmap row(
        CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !row || !bits) return {};
    const platform::SelectedObject selected(memory.get(), row.get());
    // Copies one row across the middle of the bar from the screen, so it reads what is actually
    // drawn there.
    BitBlt(memory.get(), 0, 0, width, 1, screen.get(), r.left, (r.top + r.bottom) / 2, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const COLORREF*>(bits);
    return std::vector<COLORREF>(pixels, pixels + width);
}

}  // namespace driver
