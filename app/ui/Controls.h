#pragma once
// The controls a form carries: TButton, TBitBtn, TEdit, TLabel, TCheckBox and TProgressBar,
// each a child window of its form (TCustomForm, Forms.h).
//
// A control is made in its form's constructor (`new TButton(this)`; the form owns it and
// destroys it), given its properties, and gets its window when the form makes its own. Until
// then every property is only remembered; afterwards a change goes to the window at once.
// The form passes each control the notifications it receives for it (WM_COMMAND, WM_DRAWITEM,
// WM_CTLCOLOR...), so a control raises its own events: OnClick, OnChange. An exception that
// escapes an event handler is shown by the application's default handling (TApplication).
//
// With a visual style in force (StyleManager.h) when its window is made, a control draws
// itself in that style; otherwise it is the system's own control in the system's look.

#include <windows.h>

#include <functional>

#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "ui/Layout.h"
#include "ui/StyleData.h"
#include "platform/WinHandles.h"

namespace ui {

class TCustomForm;

using TNotifyEvent = std::function<void(rtl::TObject* Sender)>;

// The answer a modal form or message dialog ends with.
using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                       mrYes = 6, mrNo = 7, mrClose = 8;

// Raised when a property is given a value it cannot take.
class EInvalidOperation : public rtl::Exception {
  public:
    using Exception::Exception;
};

class TControl : public rtl::TComponent {
  public:
    // The control belongs to `AOwner`, which destroys it, and lies on it. Its tab order is
    // its place among the form's controls until SetTabOrder says otherwise.
    explicit TControl(TCustomForm* AOwner);
    ~TControl() override;

    // The name of the class, as error messages give it ("TProgressBar").
    virtual String ClassName() const = 0;

    const String& Name() const { return FName; }
    void SetName(String Name) { FName = std::move(Name); }

    int Left() const { return FBounds.Left; }
    int Top() const { return FBounds.Top; }
    int Width() const { return FBounds.Width; }
    int Height() const { return FBounds.Height; }
    // Also the place the anchors measure from, together with the form's client size now.
    void SetBounds(int Left, int Top, int Width, int Height);

    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors Anchors) { FAnchors = Anchors; }

    bool Visible() const { return FVisible; }
    void SetVisible(bool Visible);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Enabled);

    // Tab moves through the controls that are tab stops, visible and enabled, by TabOrder.
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int TabOrder) { FTabOrder = TabOrder; }
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool TabStop);
    bool CanFocus() const;
    bool Focused() const;
    void SetFocus();

    TCustomForm* Parent() const { return FParent; }
    // The control's window, or nullptr before its form has made it.
    HWND Handle() const { return FHandle.get(); }
    // The window's child ID: 100 plus the control's place among its form's controls.
    int ControlId() const { return FControlId; }

  protected:
    struct CreateParams {
        const wchar_t* ClassName;
        DWORD Style = 0;  // beyond WS_CHILD, WS_VISIBLE, WS_DISABLED and WS_TABSTOP
        DWORD ExStyle = 0;
    };
    virtual CreateParams createParams() = 0;
    virtual void handleCreated() {}

    // What the form passes on for this control.
    virtual void command(WORD notifyCode) { (void)notifyCode; }
    virtual void drawItem(const DRAWITEMSTRUCT& item) { (void)item; }
    // A brush for WM_CTLCOLOR..., or nullptr for the system's default.
    virtual HBRUSH ctlColor(HDC dc) {
        (void)dc;
        return nullptr;
    }
    // Messages to the control's own window, before its class sees them; true when handled.
    virtual bool message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual void hotChanged() { invalidate(); }

    LRESULT callDefault(UINT msg, WPARAM wParam, LPARAM lParam);
    void invalidate();
    // Tells the form that this control looks different now, so that its next Update repaints.
    void lookChanged();
    // The style the window was made with; nullptr for the system's look.
    const TStyle* style() const { return FStyle; }
    bool hot() const { return FHot; }
    HFONT font() const;
    // The caption or text: remembered, and the window's text once it exists.
    const String& text() const { return FText; }
    void setText(const String& Text);
    // Reads the window's text back (it may have been typed); keeps the remembered copy.
    const String& refreshText();

  private:
    friend class TCustomForm;

    void createHandle(HWND parentWindow, int controlId);
    void parentResized(int clientWidth, int clientHeight);
    static LRESULT CALLBACK subclassProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    TCustomForm* FParent;
    String FName;
    String FText;
    TBounds FBounds;
    TBounds FAnchorOrigin;  // bounds and parent client size the anchors measure from
    int FOriginClientWidth = 0, FOriginClientHeight = 0;
    TAnchors FAnchors = akLeft | akTop;
    bool FVisible = true;
    bool FEnabled = true;
    bool FTabStop = true;
    int FTabOrder;
    int FControlId = 0;
    platform::UniqueWindow FHandle;  // destroyed with the control, or before by its parent window
    const TStyle* FStyle = nullptr;
    bool FHot = false;
};

class TButton : public TControl {
  public:
    explicit TButton(TCustomForm* AOwner) : TControl(AOwner) {}
    String ClassName() const override { return u"TButton"; }

    const String& Caption() const { return text(); }
    void SetCaption(const String& Caption) { setText(Caption); }
    // Enter answers the default button in a dialog (message dialogs; forms have none).
    bool Default() const { return FDefault; }
    void SetDefault(bool Default) { FDefault = Default; }
    // A click on a button with a modal result ends its modal form with that result.
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Result) { FModalResult = Result; }

    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent Event) { FOnClick = std::move(Event); }
    // Runs what a click runs, whether the button is visible and enabled or not.
    virtual void Click();

  protected:
    CreateParams createParams() override;
    void command(WORD notifyCode) override;
    void drawItem(const DRAWITEMSTRUCT& item) override;
    bool message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    bool FDefault = false;
    TModalResult FModalResult = mrNone;
    TNotifyEvent FOnClick;
};

// A push button that may carry a picture; this program's has none, so it is a button.
class TBitBtn : public TButton {
  public:
    explicit TBitBtn(TCustomForm* AOwner) : TButton(AOwner) {}
    String ClassName() const override { return u"TBitBtn"; }
};

class TEdit : public TControl {
  public:
    explicit TEdit(TCustomForm* AOwner) : TControl(AOwner) {}
    String ClassName() const override { return u"TEdit"; }

    // The text as it stands, typed or set.
    String Text();
    // Sets the text. OnChange runs inside this call, and only when the text really changes.
    void SetText(const String& Text);

    // Runs after every real change of the text, typed or set; never for the same text again.
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Event) { FOnChange = std::move(Event); }

  protected:
    CreateParams createParams() override;
    void handleCreated() override;
    void command(WORD notifyCode) override;
    HBRUSH ctlColor(HDC dc) override;
    bool message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void hotChanged() override;

  private:
    void textMayHaveChanged();
    void redrawFrame();

    TNotifyEvent FOnChange;
    int FTextHeight = 0;
};

class TLabel : public TControl {
  public:
    // A label is no tab stop and, by default, sizes itself to its caption.
    explicit TLabel(TCustomForm* AOwner);
    String ClassName() const override { return u"TLabel"; }

    const String& Caption() const { return text(); }
    void SetCaption(const String& Caption);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AutoSize) { FAutoSize = AutoSize; }
    // Lines break at blanks to fit the width (otherwise only at line breaks in the caption).
    void SetWordWrap(bool WordWrap) { FWordWrap = WordWrap; }
    // With false, "&" is shown as it stands instead of marking an access key.
    void SetShowAccelChar(bool ShowAccelChar) { FShowAccelChar = ShowAccelChar; }

  protected:
    CreateParams createParams() override;
    void handleCreated() override;
    HBRUSH ctlColor(HDC dc) override;

  private:
    void adjustSize();

    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FShowAccelChar = true;
};

class TCheckBox : public TControl {
  public:
    explicit TCheckBox(TCustomForm* AOwner) : TControl(AOwner) {}
    String ClassName() const override { return u"TCheckBox"; }

    const String& Caption() const { return text(); }
    void SetCaption(const String& Caption) { setText(Caption); }
    bool Checked() const;
    void SetChecked(bool Checked);

    // Runs when the user ticks or unticks the box.
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent Event) { FOnClick = std::move(Event); }

  protected:
    CreateParams createParams() override;
    void handleCreated() override;
    void command(WORD notifyCode) override;
    void drawItem(const DRAWITEMSTRUCT& item) override;
    bool message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    bool FChecked = false;
    TNotifyEvent FOnClick;
};

class TProgressBar : public TControl {
  public:
    // Range 0 to 100, position 0; not a tab stop.
    explicit TProgressBar(TCustomForm* AOwner);
    String ClassName() const override { return u"TProgressBar"; }

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    // A maximum below the minimum raises EInvalidOperation ("Eigenschaft TProgressBar
    // außerhalb des zulässigen Bereichs") and changes nothing. Set Max before Position.
    void SetMax(int Max);
    void SetMin(int Min);
    int Position() const;
    // Held within Min..Max.
    void SetPosition(int Position);

  protected:
    CreateParams createParams() override;
    void handleCreated() override;
    bool message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    void setRange(int min, int max);
    RECT filledPart() const;
    void showFill();

    static constexpr DWORD kRepaintInterval = 30;  // ms between two repaints on the way
    int FMin = 0, FMax = 100, FPosition = 0;
    RECT FShownFill{};   // the fill as last invalidated or painted whole
    DWORD FShownAt = 0;  // GetTickCount() of that
};

}  // namespace ui
