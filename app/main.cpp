// The installer's start: the application object (with COM for this thread), the visual style,
// the main window, and the message loop until the application is told to end.

#include <windows.h>

#include <optional>

#include "InstallerMainFormU.h"
#include "rtl/Exception.h"
#include "ui/Forms.h"
#include "ui/StyleManager.h"
#ifdef SETUP_TEST_HOOKS
#include "tests/TestHooks.h"
#endif

int main() {
    // Before anything loads a library: libraries are looked for in the system folder only,
    // never in the folder that setup.exe was started from, where a downloaded installer lies
    // beside whatever else was downloaded. Its static imports are known system libraries (and
    // the common controls, which the manifest binds to the system's side-by-side copy).
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    std::optional<ui::TApplication> application;
    try {
        application.emplace();
    } catch (const rtl::Exception& e) {
        MessageBoxW(nullptr, rtl::wide(rtl::messageWithFullStop(e.Message())), L"setup",
                    MB_OK | MB_ICONSTOP);
        return 1;
    }
    try {
        ui::Application->Initialize();
        ui::TStyleManager::TrySetStyle(u"Lavender Classico", true);
        ui::Application->CreateForm(app::InstallerMainForm);
#ifdef SETUP_TEST_HOOKS
        installTestHooks(*app::InstallerMainForm);
#endif
        ui::Application->Run();
    } catch (...) {
        // Start-up itself failed (a window that could not be made): show why, and end.
        ui::Application->HandleException(nullptr);
        return 1;
    }
    return 0;
}
