#include "tests/TestHooks.h"

#include <windows.h>

#include <memory>

namespace {

void countInto(HWND window, const wchar_t* property) {
    const auto count = reinterpret_cast<UINT_PTR>(GetPropW(window, property));
    SetPropW(window, property, reinterpret_cast<HANDLE>(count + 1));
}

}  // namespace

void installTestHooks(app::TInstallerMainForm& form) {
    auto* f = &form;
    const ui::TNotifyEvent show = form.OnShow();
    form.SetOnShow([f, show](rtl::TObject* sender) {
        show(sender);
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
        if (text.starts_with(trigger)) throw rtl::Exception(text.substr(trigger.size()));
    });
}
