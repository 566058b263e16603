/*
 * Builds the message dialog as a form made at run time, and wraps the shell's folder browser and
 * the common save dialog. MessageDlgWithCaption makes a TMessageForm. Its constructor sets the
 * font, then lays out an icon, a word-wrapped label and a centred row of buttons, and ShowModal
 * runs it. While it is open, preTranslateMessage turns Enter, Escape, the arrow keys and access
 * keys into button clicks or focus moves. Both shell dialogs take their owner from activeOwner,
 * keep the program's other windows disabled only for the blocking call, and then make the owner
 * active again.
 */
#include "ui/Dialogs.h"

#include <commdlg.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "ui/Forms.h"
#include "ui/StyleManager.h"

namespace ui {

namespace {

// The owner of a dialog: the program's active window, or the application window.
HWND activeOwner() {
    // GetActiveWindow only sees the calling thread's active window; without one, the application
    // window is the owner, or no window at all when Application is null.
    if (HWND active = GetActiveWindow()) return active;
    return Application ? Application->Handle() : nullptr;
}

void centreOnScreen(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Centred on the primary screen: a 400-pixel-wide box on a 1920-pixel screen goes to x = 760.
    // SWP_NOSIZE makes the two zeros mean nothing.
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The access key of a caption ("S&chließen" -> 'C'), or 0.
wchar_t accessKey(const String& caption) {
    // Stops one short of the end, so a trailing "&" yields 0. A doubled "&&" is a literal
    // ampersand and is skipped as a pair, so "A&&B" yields 0 and "S&chließen" yields 'C'.
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') continue;
        if (caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(caption[i + 1])));
    }
    return 0;
}

// The icon of a message dialog: a static picture control.
class TMessageIcon : public TControl {
  public:
    // Not a tab stop, so Tab passes over the icon.
    TMessageIcon(TCustomForm* AOwner, HICON icon) : TControl(AOwner), FIcon(icon) {
        SetTabStop(false);
    }
    String ClassName() const override { return u"TImage"; }

  protected:
    CreateParams createParams() override { return {L"STATIC", SS_ICON}; }
    // Bounds are applied again after STM_SETICON, so the window keeps the size the layout gave it.
    void handleCreated() override {
        SendMessageW(Handle(), STM_SETICON, reinterpret_cast<WPARAM>(FIcon), 0);
        SetWindowPos(Handle(), nullptr, Left(), Top(), Width(), Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Under a style, the icon's background takes the form's colour; without one, the system
    // default is used.
    HBRUSH ctlColor(HDC dc) override {
        if (!style()) return nullptr;
        SetBkColor(dc, style()->Form.Color);
        return TStyleManager::Brush(style()->Form.Color);
    }

  private:
    HICON FIcon;  // a shared system icon: never destroyed
};

// Made with no owner component; MessageDlgWithCaption's unique_ptr decides how long it lives.
class TMessageForm : public TCustomForm {
  public:
    TMessageForm(const String& caption, const String& text, TMsgDlgType type,
                 const std::vector<TMsgDlgButton>& buttons, int defaultButton, int cancelButton)
        : TCustomForm(nullptr), FCancelButton(cancelButton) {
        SetCaption(caption);
        // Must precede layOut, because measure selects Font() into its DC; a different font later
        // would leave the measured sizes wrong.
        SetFont(Screen->MessageFont());
        layOut(text, type, buttons, defaultButton);
    }

  protected:
    const wchar_t* windowClassName() const override { return L"TMessageForm"; }
    DWORD windowStyle() const override {
        return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
    }
    DWORD windowExStyle() const override { return WS_EX_DLGMODALFRAME; }
    HWND ownerWindow() const override { return activeOwner(); }

    // The close box answers with the cancel button's result. layOut has already turned an index
    // past the end into -1, and any negative index gives mrCancel.
    void closeRequested() override {
        SetModalResult(FCancelButton >= 0 ? FButtons[FCancelButton]->ModalResult() : mrCancel);
    }

    bool preTranslateMessage(const MSG& msg) override {
        if (msg.message == WM_KEYDOWN) {
            switch (msg.wParam) {
                // The focused button wins over the default one, so Tab then Enter presses what has
                // focus. Enter is consumed even when no button is clicked.
                case VK_RETURN:
                    if (TButton* button = focusedButton()) {
                        button->Click();
                    } else if (FDefaultButton >= 0) {
                        FButtons[FDefaultButton]->Click();
                    }
                    return true;
                case VK_ESCAPE:
                    // Escape is consumed even without a cancel button, so it does nothing then.
                    if (FCancelButton >= 0) FButtons[FCancelButton]->Click();
                    return true;
                // The arrow keys move focus backwards (left, up) or forwards (right, down) through
                // the controls.
                case VK_LEFT:
                case VK_UP:
                    SelectNext(false);
                    return true;
                case VK_RIGHT:
                case VK_DOWN:
                    SelectNext(true);
                    return true;
                default:
                    break;
            }
        }
        // WM_SYSCHAR covers Alt+key, so "J" and Alt+J both press "&Ja". The `key &&` test keeps a
        // NUL character from matching a caption that has no access key (accessKey gives 0).
        if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
            const auto key = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(msg.wParam)));
            for (TButton* button : FButtons) {
                if (key && accessKey(button->Caption()) == key) {
                    button->Click();
                    return true;
                }
            }
            // Nothing else in the box takes characters; no beep for Enter and Escape either.
            return msg.message == WM_CHAR;
        }
        // All other messages take the form's usual handling.
        return TCustomForm::preTranslateMessage(msg);
    }

  private:
    // Pixels: kMargin around the edges, kGap between icon and text, kButtonGap between
    // neighbouring buttons.
    static constexpr int kMargin = 12, kGap = 12, kButtonGap = 6, kButtonHeight = 25;

    TButton* focusedButton() const {
        for (TButton* button : FButtons) {
            if (button->Focused()) return button;
        }
        return nullptr;
    }

    // mtCustom gets no icon, so its text starts at the left margin.
    static HICON iconFor(TMsgDlgType type) {
        switch (type) {
            case TMsgDlgType::mtWarning:
                return LoadIconW(nullptr, IDI_WARNING);
            case TMsgDlgType::mtError:
                return LoadIconW(nullptr, IDI_ERROR);
            case TMsgDlgType::mtInformation:
                return LoadIconW(nullptr, IDI_INFORMATION);
            case TMsgDlgType::mtConfirmation:
                return LoadIconW(nullptr, IDI_QUESTION);
            default:
                return nullptr;
        }
    }

    // DT_CALCRECT only measures. With DT_WORDBREAK the width is limited to maxWidth; for a single
    // line, maxWidth 0 lets the rectangle grow to fit. A screen DC with the form's font selected
    // stands in for the window, which does not exist yet.
    SIZE measure(const String& text, UINT format, int maxWidth) const {
        platform::WindowDc dc(nullptr);
        platform::SelectedObject selected(dc.get(), Font());
        RECT r{0, 0, maxWidth, 0};
        DrawTextW(dc.get(), rtl::wide(text), static_cast<int>(text.size()), &r,
                  format | DT_CALCRECT);
        return {r.right - r.left, r.bottom - r.top};
    }

    // Example with a 32-pixel icon and text measuring 300×15: textLeft 56, textTop 12+(32-15)/2 =
    // 20, contentBottom max(44, 35) = 44, rowTop 60. Two 75-pixel buttons give rowWidth 156, so
    // clientWidth is max(368, 180, 220) = 368 and the client height is 60+25+12 = 97.
    void layOut(const String& text, TMsgDlgType type, const std::vector<TMsgDlgButton>& buttons,
                int defaultButton) {
        const HICON icon = iconFor(type);
        const int iconSize = GetSystemMetrics(SM_CXICON);
        const int textLeft = icon ? kMargin + iconSize + kGap : kMargin;
        // Text wraps at half the screen width, but never narrower than 200 pixels.
        const int maxTextWidth = std::max(200, Screen->Width() / 2);
        const SIZE textSize =
            measure(text, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS, maxTextWidth);
        // Text shorter than the icon is centred against it vertically; otherwise both start at the
        // margin.
        const int textTop =
            icon && textSize.cy < iconSize ? kMargin + (iconSize - textSize.cy) / 2 : kMargin;
        const int contentBottom =
            std::max(icon ? kMargin + iconSize : 0, textTop + static_cast<int>(textSize.cy));

        std::vector<int> widths;
        int rowWidth = 0;
        for (const TMsgDlgButton& b : buttons) {
            // Without DT_NOPREFIX the "&" is left out of the width. Each button is at least 75
            // wide, otherwise its caption plus 24 pixels of padding.
            widths.push_back(std::max<int>(75, measure(b.Caption, DT_SINGLELINE, 0).cx + 24));
            // The gap is counted before every button but the first.
            rowWidth += widths.back() + (widths.size() > 1 ? kButtonGap : 0);
        }
        const int clientWidth = std::max(
            {textLeft + static_cast<int>(textSize.cx) + kMargin, rowWidth + 2 * kMargin, 220});
        const int rowTop = contentBottom + 16;
        SetClientSize(clientWidth, rowTop + kButtonHeight + kMargin);

        if (icon) {
            auto* image = new TMessageIcon(this, icon);
            image->SetBounds(kMargin, kMargin, iconSize, iconSize);
        }
        // The label gets exactly the measured rectangle and the same wrapping and no-prefix rules
        // as measure, so it breaks lines where they were measured.
        auto* message = new TLabel(this);
        message->SetName(u"Message");
        message->SetAutoSize(false);
        message->SetWordWrap(true);
        message->SetShowAccelChar(false);
        message->SetCaption(text);
        message->SetBounds(textLeft, textTop, textSize.cx, textSize.cy);

        // The row is centred; left then advances by each width plus the gap.
        int left = (clientWidth - rowWidth) / 2;
        for (size_t i = 0; i < buttons.size(); ++i) {
            auto* button = new TButton(this);
            button->SetCaption(buttons[i].Caption);
            button->SetModalResult(buttons[i].Result);
            button->SetBounds(left, rowTop, widths[i], kButtonHeight);
            button->SetDefault(static_cast<int>(i) == defaultButton);
            left += widths[i] + kButtonGap;
            FButtons.push_back(button);
        }
        // An out-of-range default index is ignored: FDefaultButton stays -1 and no button starts
        // focused.
        if (defaultButton >= 0 && defaultButton < static_cast<int>(FButtons.size())) {
            FDefaultButton = defaultButton;
            SetActiveControl(FButtons[defaultButton]);
        }
        // Only indexes past the end are reset here; closeRequested and Escape treat any negative
        // index as none.
        if (FCancelButton >= static_cast<int>(FButtons.size())) FCancelButton = -1;
    }

    std::vector<TButton*> FButtons;
    int FDefaultButton = -1;
    int FCancelButton;
};

}  // namespace

String MsgDlgCaption(TMsgDlgType DlgType) {
    switch (DlgType) {
        case TMsgDlgType::mtWarning:
            return u"Warnung";
        case TMsgDlgType::mtError:
            return u"Fehler";
        case TMsgDlgType::mtInformation:
            return u"Information";
        case TMsgDlgType::mtConfirmation:
            return u"Bestätigen";
        default:
            return Application ? Application->Title() : String();
    }
}

TModalResult MessageDlg(const String& Msg, TMsgDlgType DlgType,
                        const std::vector<TMsgDlgButton>& Buttons, int DefaultButton,
                        int CancelButton) {
    return MessageDlgWithCaption(MsgDlgCaption(DlgType), Msg, DlgType, Buttons, DefaultButton,
                                 CancelButton);
}

TModalResult MessageDlgWithCaption(const String& Caption, const String& Msg, TMsgDlgType DlgType,
                                   const std::vector<TMsgDlgButton>& Buttons, int DefaultButton,
                                   int CancelButton) {
    // Checked before any form is made, so an empty list creates no window.
    if (Buttons.empty())
        throw EInvalidOperation(u"Ein Meldungsfenster braucht mindestens eine Schaltfläche");
    // The unique_ptr destroys the form and the controls it owns when ShowModal returns or throws.
    const auto form =
        std::make_unique<TMessageForm>(Caption, Msg, DlgType, Buttons, DefaultButton, CancelButton);
    return form->ShowModal();
}

// --- TBrowseForFolderDialog ------------------------------------------------------------------

TBrowseForFolderDialog::TBrowseForFolderDialog(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}

bool TBrowseForFolderDialog::Execute() {
    const HWND owner = activeOwner();
    // The new style never gets the status line; the classic one gets it only with
    // odStatusAvailable.
    const bool newStyle = FOptions & odNewDialogStyle;
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = rtl::wide(FText);
    info.ulFlags =
        newStyle ? BIF_NEWDIALOGSTYLE : (FOptions & odStatusAvailable ? BIF_STATUSTEXT : 0);
    info.lpfn = callback;
    // Gives the static callback this object back through its last parameter.
    info.lParam = reinterpret_cast<LPARAM>(this);

    platform::UniqueItemIdList chosen;
    {
        // The browser disables its owner itself; the program's other windows are ours to do.
        detail::TaskWindowsDisabled others(owner);
        // The scope ends right after the call, so the other windows are enabled again before the
        // owner is reactivated.
        chosen.reset(SHBrowseForFolderW(&info));
    }
    // IsWindow guards against an owner destroyed while the browser was open.
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    if (!chosen) return false;

    PWSTR name = nullptr;
    // UniqueCoTaskText frees the name even when the next lines throw. A virtual folder's parsing
    // name is not a file-system path.
    const HRESULT result = SHGetNameFromIDList(chosen.get(), SIGDN_DESKTOPABSOLUTEPARSING, &name);
    const platform::UniqueCoTaskText ownedName(name);
    if (FAILED(result) || !name) {
        throw rtl::Exception(u"Der Name des gewählten Ordners kann nicht ermittelt werden");
    }
    FFolder = rtl::fromWide(name);
    return true;
}

int CALLBACK TBrowseForFolderDialog::callback(HWND dialog, UINT msg, LPARAM param, LPARAM self) {
    auto* browser = reinterpret_cast<TBrowseForFolderDialog*>(self);
    detail::guarded(browser, [&] {
        if (msg == BFFM_INITIALIZED) {
            // The TRUE in BFFM_SETSELECTIONW makes lParam a path string rather than an item list.
            if (browser->FPosition == TFolderDialogPosition::fpScreenCenter) centreOnScreen(dialog);
            if (!browser->FFolder.empty()) {
                SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE,
                             reinterpret_cast<LPARAM>(rtl::wide(browser->FFolder)));
            }
        } else if (msg == BFFM_SELCHANGED) {
            browser->showStatus(dialog, reinterpret_cast<LPCITEMIDLIST>(param));
        }
    });
    // The browser gets 0 for every message.
    return 0;
}

void TBrowseForFolderDialog::showStatus(HWND dialog, LPCITEMIDLIST item) {
    // Only the classic browser with odStatusAvailable has a status line to fill.
    if ((FOptions & odNewDialogStyle) || !(FOptions & odStatusAvailable)) return;
    wchar_t path[MAX_PATH] = L"";
    // An item with no file-system path, such as a virtual folder, shows an empty status.
    if (!item || !SHGetPathFromIDListW(item, path)) path[0] = L'\0';
    // The status line is the browser's static control 0x3743; shorten the path to its width.
    constexpr int kStatusControl = 0x3743;
    if (const HWND status = GetDlgItem(dialog, kStatusControl)) {
        RECT rect;
        GetClientRect(status, &rect);
        platform::WindowDc dc(status);
        const auto font = reinterpret_cast<HFONT>(SendMessageW(status, WM_GETFONT, 0, 0));
        platform::SelectedObject selected(dc.get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
        // Shortened in place with an ellipsis to the control's client width in pixels (its left
        // edge is 0), measured with the control's own font.
        PathCompactPathW(dc.get(), path, static_cast<UINT>(rect.right));
    }
    SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
}

bool BrowseForFolder(const String& Text, bool AllowCreate, String& Directory) {
    const auto dialog = std::make_unique<TBrowseForFolderDialog>();
    dialog->SetText(Text);
    dialog->SetFolder(Directory);
    // Clearing odNewDialogStyle leaves odStatusAvailable, which gives the classic browser with a
    // status line. On cancel, Directory is left untouched.
    if (!AllowCreate) dialog->SetOptions(dialog->Options() & ~odNewDialogStyle);
    if (!dialog->Execute()) return false;
    Directory = dialog->Folder();
    return true;
}

// --- TSaveDialog ---------------------------------------------------------------------------

TSaveDialog::TSaveDialog(rtl::TComponent* AOwner) : rtl::TComponent(AOwner) {}

bool TSaveDialog::Execute() {
    HWND owner = activeOwner();
    // A form that owns the dialog and already has a window takes priority over the active window.
    if (auto* form = dynamic_cast<TCustomForm*>(Owner()); form && form->Handle())
        owner = form->Handle();

    // Room for a long path; the proposed name is cut to fit.
    std::wstring file(32768, L'\0');
    // At most 32767 characters are copied into the zero-filled buffer, so the last NUL always
    // stays.
    std::copy_n(rtl::wide(FFileName), std::min(FFileName.size(), file.size() - 1), file.begin());
    // The filter's "|" separators become the NULs the system expects; it ends in two NULs.
    String filter = FFilter;
    // "Archive|*.inst" becomes "Archive\0*.inst\0" plus the two appended NULs.
    std::replace(filter.begin(), filter.end(), u'|', u'\0');
    if (!filter.empty()) filter.append(2, u'\0');

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    // An empty setting is passed as nullptr, so the dialog uses its own default.
    ofn.lpstrFilter = filter.empty() ? nullptr : rtl::wide(filter);
    ofn.lpstrInitialDir = FInitialDir.empty() ? nullptr : rtl::wide(FInitialDir);
    ofn.lpstrTitle = FTitle.empty() ? nullptr : rtl::wide(FTitle);
    ofn.lpstrDefExt = FDefaultExt.empty() ? nullptr : rtl::wide(FDefaultExt);
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;

    BOOL confirmed;
    {
        detail::TaskWindowsDisabled others(owner);
        confirmed = GetSaveFileNameW(&ofn);
    }
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    if (!confirmed) {
        const DWORD error = CommDlgExtendedError();
        // Any other code is shown in hex: 0x3003 gives "(Fehler 0x3003)".
        if (error == 0) return false;  // cancelled
        wchar_t code[16];
        wsprintfW(code, L"0x%04X", static_cast<unsigned>(error));
        throw rtl::Exception(
            rtl::format(u"Der Dialog zum Speichern kann nicht gezeigt werden (Fehler %s)",
                        {rtl::fromWide(code)}));
    }
    // c_str() stops at the first NUL, so only the path the dialog wrote is kept, not the rest of
    // the buffer.
    FFileName = rtl::fromWide(file.c_str());
    return true;
}

}  // namespace ui
