/*
 * Wraps three event handlers of the installer's main form. After each original handler has run, a
 * counter or flag is stored as a window property of the form, where an outside driver can read it
 * with GetPropW. The show hook also subclasses the progress bar to count its paints and record how
 * wide each repaint is.
 */
#include "tests/TestHooks.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>

namespace {

void countInto(HWND window, const wchar_t* property) {
    // A property that is not yet set reads as zero, so the first call stores 1.
    const auto count = reinterpret_cast<UINT_PTR>(GetPropW(window, property));
    SetPropW(window, property, reinterpret_cast<HANDLE>(count + 1));
}

// Counts the progress bar's paints on the form, before the bar's own handler paints.
LRESULT CALLBACK countBarPaints(HWND bar, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR form) {
    if (msg == WM_PAINT) {
        RECT dirty{};
        // The update rectangle is read before DefSubclassProc, because the bar's painting
        // validates the update region and would leave it empty.
        GetUpdateRect(bar, &dirty, FALSE);
        countInto(reinterpret_cast<HWND>(form), L"SetupTest.BarPaints");
        SetPropW(reinterpret_cast<HWND>(form), L"SetupTest.BarPaintWidth",
                 reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dirty.right - dirty.left)));
    }
    return DefSubclassProc(bar, msg, wParam, lParam);
}

}  // namespace

void installTestHooks(app::TInstallerMainForm& form) {
    auto* f = &form;
    const ui::TNotifyEvent show = form.OnShow();
    form.SetOnShow([f, show](rtl::TObject* sender) {
        show(sender);
        // Subclass ID 1. The form's handle travels as reference data, so the callback knows which
        // window to count into.
        SetWindowSubclass(f->pbProgress->Handle(), countBarPaints, 1,
                          reinterpret_cast<DWORD_PTR>(f->Handle()));
        SetPropW(f->Handle(), L"SetupTest.ShowEnabled",
                 reinterpret_cast<HANDLE>(UINT_PTR{1} + f->btnUnCompress->Enabled()));
    });
    const ui::TNotifyEvent activate = form.OnActivate();
    form.SetOnActivate([f, activate](rtl::TObject* sender) {
        activate(sender);
        countInto(f->Handle(), L"SetupTest.Activations");
    });
    const ui::TNotifyEvent change = form.edDestFolder->OnChange();
    form.edDestFolder->SetOnChange([f, change](rtl::TObject* sender) {
        change(sender);
        countInto(f->Handle(), L"SetupTest.DestChanges");
        const rtl::String text = f->edDestFolder->Text();
        const rtl::String trigger = u"!raise!";
        // The exception is thrown after counting, so a failing run is counted too.
        if (text.starts_with(trigger)) throw rtl::Exception(text.substr(trigger.size()));
    });
}
