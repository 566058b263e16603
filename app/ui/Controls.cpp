/*
 * Wraps Win32 child controls (button, edit, label, check box, progress bar) in objects that
 * register with their owning form, keep their properties in fields while no window exists, and
 * push them to the window once createHandle has run. Each created window is subclassed, so its
 * messages pass through subclassProc to handleMessage. There a class's message override may answer
 * a message; otherwise the default procedure runs. If a style from TStyleManager is active at
 * creation, the button and check box become owner-drawn and paint in drawItem, the edit draws its
 * own frame in the non-client messages, and the progress bar paints itself and keeps its own range
 * and position. Without a style, the system controls hold that state. Changes that alter pixels on
 * a visible control are reported to the parent through lookChanged.
 */
#include "ui/Controls.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/Forms.h"
#include "ui/StyleManager.h"
#include "ui/StylePainter.h"

namespace ui {

namespace {

// SetWindowSubclass and RemoveWindowSubclass identify a subclass by procedure and id together, so
// both calls must pass this same value.
constexpr UINT_PTR kSubclassId = 1;

const wchar_t* wide(const String& text) {
    return rtl::wide(text);
}

// The buffer gets one extra unit for the terminator that GetWindowTextW writes, then is cut to the
// count the call reports. For example, length 5 gives a buffer of 6 and got 5 gives a size of 5. A
// failed call reports 0 and yields an empty string.
String windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    String text(static_cast<size_t>(std::max(0, length)) + 1, u'\0');
    const int got = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(static_cast<size_t>(std::max(0, got)));
    return text;
}

// Selects the font into a screen device context to read its full line height, tmHeight; the styled
// edit uses this to centre one line of text.
int fontHeight(HFONT font) {
    platform::WindowDc screen(nullptr);
    platform::SelectedObject selected(screen.get(), font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen.get(), &metrics);
    return metrics.tmHeight;
}

}  // namespace

// --- TControl ------------------------------------------------------------------------------

TControl::TControl(TCustomForm* AOwner)
    : rtl::TComponent(AOwner),
      FParent(AOwner),
      FTabOrder(static_cast<int>(AOwner->Controls().size())) {
    // The tab order was read from the form's control count before this call adds the control, so
    // controls get 0, 1, 2 and so on in creation order.
    FParent->addControl(this);
}

// The handle is dropped first, while the control is still registered with its form.
TControl::~TControl() {
    FHandle.reset();
    FParent->removeControl(this);
}

// Records the requested rectangle as the anchoring origin, together with the parent's client size
// at this moment. Every explicit SetBounds therefore resets the baseline that parentResized works
// from.
void TControl::SetBounds(int Left, int Top, int Width, int Height) {
    FBounds = {Left, Top, Width, Height};
    FAnchorOrigin = FBounds;
    FOriginClientWidth = FParent->ClientWidth();
    FOriginClientHeight = FParent->ClientHeight();
    if (FHandle) MoveWindow(FHandle.get(), Left, Top, Width, Height, TRUE);
}

// Recomputes from the stored origin and origin client size, not from the current bounds, so the
// result depends only on that origin and the new client size.
void TControl::parentResized(int clientWidth, int clientHeight) {
    FBounds = anchoredBounds(FAnchorOrigin, FAnchors, FOriginClientWidth, FOriginClientHeight,
                             clientWidth, clientHeight);
    if (FHandle)
        MoveWindow(FHandle.get(), FBounds.Left, FBounds.Top, FBounds.Width, FBounds.Height, TRUE);
}

void TControl::SetVisible(bool Visible) {
    if (FVisible == Visible) return;
    FVisible = Visible;
    // SW_SHOWNA shows the window without activating it.
    if (FHandle) ShowWindow(FHandle.get(), Visible ? SW_SHOWNA : SW_HIDE);
}

void TControl::SetEnabled(bool Enabled) {
    if (FEnabled == Enabled) return;
    FEnabled = Enabled;
    if (FHandle) EnableWindow(FHandle.get(), Enabled);
}

// createHandle reads FTabStop only at creation, so a live window needs its WS_TABSTOP bit changed
// here directly.
void TControl::SetTabStop(bool TabStop) {
    FTabStop = TabStop;
    if (!FHandle) return;
    const LONG_PTR style = GetWindowLongPtrW(FHandle.get(), GWL_STYLE);
    SetWindowLongPtrW(FHandle.get(), GWL_STYLE, TabStop ? style | WS_TABSTOP : style & ~WS_TABSTOP);
}

bool TControl::CanFocus() const {
    return FHandle && FTabStop && FVisible && FEnabled;
}

bool TControl::Focused() const {
    return FHandle && GetFocus() == FHandle.get();
}

// Without a window this does nothing. With one, it throws for a hidden or disabled control instead
// of passing the call to Win32.
void TControl::SetFocus() {
    if (!FHandle) return;
    if (!FVisible || !FEnabled)
        throw EInvalidOperation(
            u"Ein deaktiviertes oder unsichtbares Fenster kann nicht den Fokus erhalten");
    ::SetFocus(FHandle.get());
}

HFONT TControl::font() const {
    return FParent->Font();
}

void TControl::invalidate() {
    if (!FHandle) return;
    // FALSE leaves the background unerased; the parent is then told through lookChanged.
    InvalidateRect(FHandle.get(), nullptr, FALSE);
    lookChanged();
}

void TControl::lookChanged() {
    if (FVisible) FParent->controlChanged();  // a hidden control changes no pixel
}

void TControl::setText(const String& Text) {
    // The text is kept even without a window; createHandle passes FText as the initial window
    // text.
    FText = Text;
    if (!FHandle) return;
    SetWindowTextW(FHandle.get(), wide(FText));
    lookChanged();
}

const String& TControl::refreshText() {
    // Once a window exists, it holds the truth, since the user may have typed into it; the cache
    // is refreshed from it.
    if (FHandle) FText = windowText(FHandle.get());
    return FText;
}

LRESULT TControl::callDefault(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Passes the message to the next procedure in the subclass chain, so it needs FHandle to be
    // set.
    return DefSubclassProc(FHandle.get(), msg, wParam, lParam);
}

void TControl::createHandle(HWND parentWindow, int controlId) {
    // The active style is captured once; whether the control is system-drawn or styled is fixed
    // for the life of this window.
    FStyle = TStyleManager::ActiveStyle();
    const CreateParams params = createParams();
    const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | params.Style | (FVisible ? WS_VISIBLE : 0) |
                        (FEnabled ? 0 : WS_DISABLED) | (FTabStop ? WS_TABSTOP : 0);
    // A child window's id travels in the hMenu parameter. Messages sent during CreateWindowExW do
    // not reach subclassProc yet, because the subclass is installed only after creation.
    const HWND window = CreateWindowExW(params.ExStyle, params.ClassName, wide(FText), style,
                                        FBounds.Left, FBounds.Top, FBounds.Width, FBounds.Height,
                                        parentWindow, reinterpret_cast<HMENU>(INT_PTR{controlId}),
                                        GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        throw rtl::Exception(rtl::format(u"Das Fenster von %s (%s) kann nicht erstellt werden",
                                         {FName, ClassName()}));
    }
    FHandle.reset(window);
    FControlId = controlId;
    // FALSE: the font is set without an immediate redraw.
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
    // The TControl pointer is stored as the subclass reference data and comes back as self in
    // subclassProc.
    SetWindowSubclass(window, subclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    handleCreated();
}

LRESULT CALLBACK TControl::subclassProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR self) {
    auto* control = reinterpret_cast<TControl*>(self);
    // WM_NCDESTROY is the last message a window receives. The subclass is removed and FHandle
    // gives up the handle, so the control no longer refers to the destroyed window.
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(window, subclassProc, kSubclassId);
        control->FHandle.release();
        return DefSubclassProc(window, msg, wParam, lParam);
    }
    LRESULT result = 0;
    bool handled = false;
    // If the lambda does not run to its end, handled stays false and the message returns 0.
    detail::guarded(control, [&] {
        result = control->handleMessage(msg, wParam, lParam);
        handled = true;
    });
    return handled ? result : 0;
}

LRESULT TControl::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // An override that returns true supplies the result; otherwise the default procedure handles
    // the message.
    if (message(msg, wParam, lParam, result)) return result;
    return callDefault(msg, wParam, lParam);
}

bool TControl::message(UINT msg, WPARAM, LPARAM, LRESULT&) {
    // Hot tracking for the styled look: the control lights up under the mouse.
    if (!FStyle) return false;
    // TME_LEAVE yields one WM_MOUSELEAVE, after which tracking ends. FHot makes sure tracking is
    // re-armed only on the first move after each leave. This method always returns false, so
    // default processing still runs.
    if (msg == WM_MOUSEMOVE && !FHot) {
        FHot = true;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, FHandle.get(), 0};
        TrackMouseEvent(&track);
        hotChanged();
    } else if (msg == WM_MOUSELEAVE && FHot) {
        FHot = false;
        hotChanged();
    }
    return false;
}

// --- TButton -------------------------------------------------------------------------------

TControl::CreateParams TButton::createParams() {
    // With a style, the button is owner-drawn and painted in drawItem; the default flag then only
    // reaches the painter.
    if (style()) return {L"BUTTON", BS_OWNERDRAW};
    return {L"BUTTON", static_cast<DWORD>(FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)};
}

void TButton::Click() {
    // The modal result is passed to the form before the OnClick handler runs.
    if (FModalResult != mrNone) Parent()->SetModalResult(FModalResult);
    if (FOnClick) FOnClick(this);
}

void TButton::command(WORD notifyCode) {
    if (notifyCode == BN_CLICKED) Click();
}

void TButton::drawItem(const DRAWITEMSTRUCT& item) {
    if (!style()) return;
    paint::ButtonState state;
    // Translates the ODS_ flags of the owner-draw request into the painter's state. The focus
    // rectangle is hidden when the system asks for no focus cues.
    state.enabled = !(item.itemState & ODS_DISABLED);
    state.pressed = item.itemState & ODS_SELECTED;
    state.focused = (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT);
    state.hidePrefix = item.itemState & ODS_NOACCEL;
    state.hot = hot();
    state.isDefault = FDefault;
    paint::OffscreenCanvas canvas(item.hDC, item.rcItem);
    paint::button(canvas.dc(), item.rcItem, *style(), state, Caption(), font());
}

bool TButton::message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // An owner-drawn button reports a quick second click as a double click; a push button
    // clicks twice.
    if (style() && msg == WM_LBUTTONDBLCLK) {
        // Replaying the double click as a button-down makes the default procedure press the button
        // again.
        result = callDefault(WM_LBUTTONDOWN, wParam, lParam);
        return true;
    }
    if (style() && msg == WM_ERASEBKGND) {
        // Returning 1 claims the background as erased; drawItem paints the whole item.
        result = 1;
        return true;
    }
    return TControl::message(msg, wParam, lParam, result);
}

// --- TEdit ---------------------------------------------------------------------------------

TControl::CreateParams TEdit::createParams() {
    // Not WS_BORDER: an edit control would draw that border inside its text area.
    if (style()) return {L"EDIT", ES_AUTOHSCROLL | ES_LEFT};
    // The system edit gets the sunken client edge as its border.
    return {L"EDIT", ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE};
}

void TEdit::handleCreated() {
    if (!style()) return;
    // The styled field draws its own border and centres the line of text in its height:
    // recalculate the frame now that WM_NCCALCSIZE reaches our handler.
    FTextHeight = fontHeight(font());
    // Two pixels of inner margin on each side.
    SendMessageW(Handle(), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(2, 2));
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

String TEdit::Text() {
    return refreshText();
}

void TEdit::SetText(const String& Text) {
    // Comparing against the refreshed text means that setting the current text fires no OnChange.
    if (Text == refreshText()) return;
    if (!Handle()) {
        // Without a window there is no EN_CHANGE, so OnChange is raised here directly.
        setText(Text);
        if (FOnChange) FOnChange(this);
        return;
    }
    // The window reports the change through EN_CHANGE, inside this call; the second look
    // finds nothing new then, and only catches a window that kept quiet.
    SetWindowTextW(Handle(), wide(Text));
    textMayHaveChanged();
}

void TEdit::textMayHaveChanged() {
    // OnChange fires only if the window text differs from the cached copy. EN_CHANGE and the
    // follow-up check in SetText therefore raise it at most once per change.
    const String before = text();
    if (refreshText() != before && FOnChange) FOnChange(this);
}

void TEdit::command(WORD notifyCode) {
    if (notifyCode == EN_CHANGE) textMayHaveChanged();
}

HBRUSH TEdit::ctlColor(HDC dc) {
    // Returning nullptr leaves the system's colours; with a style, the returned brush paints the
    // field background.
    if (!style()) return nullptr;
    const auto& e = style()->Edit;
    const TColor background = Enabled() ? e.Color : e.DisabledColor;
    SetTextColor(dc, Enabled() ? e.Text : style()->Form.DisabledText);
    SetBkColor(dc, background);
    return TStyleManager::Brush(background);
}

void TEdit::redrawFrame() {
    if (Handle()) RedrawWindow(Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void TEdit::hotChanged() {
    redrawFrame();
}

bool TEdit::message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!style()) return false;
    switch (msg) {
        // With wParam, lParam points to NCCALCSIZE_PARAMS whose first rectangle is the proposed
        // window rectangle; otherwise it is a plain RECT. Example: height 24 and FTextHeight 16
        // give free 6, so top moves down 4 and bottom up 4, leaving 16. Height 23 gives free 5, so
        // top moves 3 and bottom 4.
        case WM_NCCALCSIZE: {
            // One pixel of border, then padding that centres one line of text.
            auto* rect = reinterpret_cast<RECT*>(lParam);
            if (wParam) rect = &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0];
            const int height = rect->bottom - rect->top;
            const int free = std::max(0, height - 2 - FTextHeight);
            rect->left += 2;
            rect->right -= 2;
            rect->top += 1 + free / 2;
            rect->bottom -= 1 + (free - free / 2);
            // A window too low for border and text gets an empty client area, never an inverted
            // one.
            if (rect->bottom < rect->top) rect->bottom = rect->top;
            result = 0;
            return true;
        }
        case WM_NCPAINT: {
            RECT window, client;
            // Both rectangles are brought into window-relative coordinates so editFrame can paint
            // the ring between them. The default procedure is not called, so the system border is
            // not drawn.
            GetWindowRect(Handle(), &window);
            GetClientRect(Handle(), &client);
            MapWindowPoints(Handle(), nullptr, reinterpret_cast<POINT*>(&client), 2);
            OffsetRect(&client, -window.left, -window.top);
            OffsetRect(&window, -window.left, -window.top);
            platform::WindowDc dc(Handle(), platform::WindowDc::Area::Window);
            paint::editFrame(dc.get(), window, client, *style(), Enabled(), hot(), Focused());
            result = 0;
            return true;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
            // The default procedure must run first; focus and enabled state change the drawn
            // frame, which is then repainted.
            result = callDefault(msg, wParam, lParam);
            redrawFrame();
            return true;
        default:
            return TControl::message(msg, wParam, lParam, result);
    }
}

// --- TLabel --------------------------------------------------------------------------------

TLabel::TLabel(TCustomForm* AOwner) : TControl(AOwner) {
    // Labels are not tab stops.
    SetTabStop(false);
}

void TLabel::SetCaption(const String& Caption) {
    if (Handle() && Caption == text()) return;  // a file handler sets it after every piece
    setText(Caption);
    adjustSize();
}

TControl::CreateParams TLabel::createParams() {
    return {L"STATIC", static_cast<DWORD>((FWordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP) |
                                          (FShowAccelChar ? 0 : SS_NOPREFIX))};
}

void TLabel::handleCreated() {
    adjustSize();
}

void TLabel::adjustSize() {
    if (!FAutoSize || !Handle()) return;
    // Width 0 without word wrap lets DT_CALCRECT widen the rectangle to the text. With wrap, the
    // current width is kept and only the height grows.
    RECT r{0, 0, FWordWrap ? Width() : 0, 0};
    {
        platform::WindowDc dc(Handle());
        platform::SelectedObject selected(dc.get(), font());
        // An empty caption still measures one line high.
        const String measured = text().empty() ? String(u" ") : text();
        DrawTextW(dc.get(), wide(measured), static_cast<int>(measured.size()), &r,
                  DT_CALCRECT | DT_LEFT | (FWordWrap ? DT_WORDBREAK : 0) |
                      (FShowAccelChar ? 0 : DT_NOPREFIX));
        // An empty caption keeps the height of one line but takes no width.
        if (text().empty()) r.right = 0;
    }
    // Goes through SetBounds, so the new size also becomes the anchoring origin.
    SetBounds(Left(), Top(), r.right - r.left, r.bottom - r.top);
}

HBRUSH TLabel::ctlColor(HDC dc) {
    if (!style()) return nullptr;
    SetTextColor(dc, Enabled() ? style()->Form.Text : style()->Form.DisabledText);
    SetBkColor(dc, style()->Form.Color);
    return TStyleManager::Brush(style()->Form.Color);
}

// --- TCheckBox -----------------------------------------------------------------------------

TControl::CreateParams TCheckBox::createParams() {
    if (style()) return {L"BUTTON", BS_OWNERDRAW};
    return {L"BUTTON", BS_AUTOCHECKBOX};
}

void TCheckBox::handleCreated() {
    // The system check box holds the check state, so FChecked is copied into it at creation.
    if (!style()) SendMessageW(Handle(), BM_SETCHECK, FChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TCheckBox::Checked() const {
    // A system check box ticks itself on click, so its window is asked rather than FChecked.
    if (Handle() && !style()) return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    return FChecked;
}

void TCheckBox::SetChecked(bool Checked) {
    FChecked = Checked;
    if (!Handle()) return;
    if (style()) {
        // The styled box shows FChecked only through drawItem, so a repaint is enough.
        invalidate();
    } else {
        SendMessageW(Handle(), BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void TCheckBox::command(WORD notifyCode) {
    if (notifyCode != BN_CLICKED) return;
    // The system's check box ticks itself; the styled one is a drawn button that we tick.
    if (style()) SetChecked(!FChecked);
    if (FOnClick) FOnClick(this);
}

void TCheckBox::drawItem(const DRAWITEMSTRUCT& item) {
    if (!style()) return;
    paint::CheckState state;
    state.enabled = !(item.itemState & ODS_DISABLED);
    state.checked = FChecked;
    state.pressed = item.itemState & ODS_SELECTED;
    state.focused = (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT);
    state.hidePrefix = item.itemState & ODS_NOACCEL;
    state.hot = hot();
    paint::OffscreenCanvas canvas(item.hDC, item.rcItem);
    paint::checkBox(canvas.dc(), item.rcItem, *style(), state, Caption(), font());
}

bool TCheckBox::message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!style()) return false;
    switch (msg) {
        // The drawn check box answers the check box messages like the system's own.
        case BM_GETCHECK:
            // Answers the check box messages from FChecked.
            result = FChecked ? BST_CHECKED : BST_UNCHECKED;
            return true;
        case BM_SETCHECK:
            // Any value other than BST_CHECKED, including BST_INDETERMINATE, unchecks the box.
            SetChecked(wParam == BST_CHECKED);
            result = 0;
            return true;
        case WM_LBUTTONDBLCLK:
            // As for TButton, a quick second click becomes a second press.
            result = callDefault(WM_LBUTTONDOWN, wParam, lParam);
            return true;
        case WM_ERASEBKGND:
            result = 1;
            return true;
        default:
            return TControl::message(msg, wParam, lParam, result);
    }
}

// --- TProgressBar --------------------------------------------------------------------------

TProgressBar::TProgressBar(TCustomForm* AOwner) : TControl(AOwner) {
    // Progress bars are not tab stops.
    SetTabStop(false);
}

TControl::CreateParams TProgressBar::createParams() {
    return {PROGRESS_CLASSW, 0};
}

void TProgressBar::handleCreated() {
    // A new window shows no fill yet, so the next showFill always invalidates.
    FShownFill = {};
    if (style()) return;  // the drawn bar keeps its numbers itself
    SendMessageW(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(FMin), static_cast<LPARAM>(FMax));
    SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
}

void TProgressBar::setRange(int min, int max) {
    // An equal min and max is accepted; only an inverted range throws.
    if (max < min) {
        throw EInvalidOperation(
            rtl::format(u"Eigenschaft %s außerhalb des zulässigen Bereichs", {ClassName()}));
    }
    FMin = min;
    FMax = max;
    // The position is kept inside the new range: position 80 with setRange(0, 50) becomes 50.
    FPosition = std::clamp(FPosition, FMin, FMax);
    if (!Handle()) return;
    if (style()) {
        showFill();
        return;
    }
    SendMessageW(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(FMin), static_cast<LPARAM>(FMax));
    SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
}

void TProgressBar::SetMax(int Max) {
    if (Max != FMax) setRange(FMin, Max);
}

void TProgressBar::SetMin(int Min) {
    if (Min != FMin) setRange(Min, FMax);
}

int TProgressBar::Position() const {
    if (Handle() && !style()) return static_cast<int>(SendMessageW(Handle(), PBM_GETPOS, 0, 0));
    return FPosition;
}

void TProgressBar::SetPosition(int Position) {
    const int position = std::clamp(Position, FMin, FMax);
    // Without a window the value is stored even if unchanged; with one, an equal value does
    // nothing.
    if (position == FPosition && Handle()) return;
    FPosition = position;
    if (!Handle()) return;
    if (style()) {
        showFill();
    } else {
        SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
    }
}

RECT TProgressBar::filledPart() const {
    RECT client;
    // Needs a window, since the fill is computed from the client rectangle.
    GetClientRect(Handle(), &client);
    return paint::progressBarFill(client, FMin, FMax, FPosition);
}

// Progress arrives after every piece of a file, and the window is repainted after each. A
// report that leaves the fill's end on the same pixel invalidates nothing. One that moves it
// invalidates only the strip between the end last shown and the new one, with its edge line,
// and at most every kRepaintInterval ms: a bar on its way is not redrawn for each of its pixels
// (with small files that would be every piece). Empty is always shown at once.
void TProgressBar::showFill() {
    const RECT fill = filledPart();
    // A throttled report leaves FShownFill and FShownAt untouched, so later reports are compared
    // with what was actually invalidated.
    if (fill.right == FShownFill.right) return;
    const bool empty = fill.right == fill.left;
    const DWORD now = GetTickCount();
    // The unsigned tick difference stays correct when GetTickCount wraps around.
    if (!empty && now - FShownAt < kRepaintInterval) return;
    RECT strip = fill;
    // The strip starts one pixel before the smaller end, to include the edge line. Shown end 40
    // and new end 55 give the strip 39 to 55; shrinking from 55 to 30 gives 29 to 55.
    strip.left = std::max(fill.left, std::min(FShownFill.right, fill.right) - 1);
    strip.right = std::max(FShownFill.right, fill.right);
    InvalidateRect(Handle(), &strip, FALSE);
    lookChanged();
    FShownFill = fill;
    FShownAt = now;
}

bool TProgressBar::message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!style()) return false;
    switch (msg) {
        case WM_ERASEBKGND:
            result = 1;
            return true;
        case WM_PAINT: {
            RECT rect, dirty;
            GetClientRect(Handle(), &rect);
            // With no update region, the whole client area is treated as dirty.
            if (!GetUpdateRect(Handle(), &dirty, FALSE)) dirty = rect;
            // A full repaint shows the current fill, so it becomes the last shown end.
            if (EqualRect(&dirty, &rect)) FShownFill = filledPart();
            platform::PaintScope paintScope(Handle());
            // The whole bar is drawn off screen; only what was invalid reaches the screen.
            paint::OffscreenCanvas canvas(paintScope.dc(), dirty);
            paint::progressBar(canvas.dc(), rect, *style(), FMin, FMax, FPosition);
            result = 0;
            return true;
        }
        // The drawn bar keeps the numbers itself and answers for them like the system's bar,
        // without a round through the system's control for every piece of progress.
        case PBM_GETPOS:
            result = FPosition;
            return true;
        case PBM_GETRANGE:
            // A non-zero wParam asks for the low limit as the result; the structure, if given,
            // receives both limits.
            if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = {FMin, FMax};
            result = wParam ? FMin : FMax;
            return true;
        case PBM_SETPOS:
            // PBM_SETPOS and PBM_DELTAPOS return the position from before the change.
            result = FPosition;
            SetPosition(static_cast<int>(wParam));
            return true;
        case PBM_DELTAPOS:
            result = FPosition;
            SetPosition(FPosition + static_cast<int>(wParam));
            return true;
        case PBM_SETRANGE32:
            // The previous range is returned packed into the result, and an inverted range is
            // ignored instead of throwing as setRange does.
            result = MAKELRESULT(FMin, FMax);
            if (static_cast<int>(lParam) >= static_cast<int>(wParam))
                setRange(static_cast<int>(wParam), static_cast<int>(lParam));
            return true;
        default:
            return TControl::message(msg, wParam, lParam, result);
    }
}

}  // namespace ui
