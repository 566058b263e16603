// The end-to-end driver of the installer: it copies setup.exe beside test archives, starts it,
// works its window from outside as a user would (text, clicks, keys, the boxes' buttons) and
// checks what lands on disk: the installed files, the shortcuts, the installation folder's
// owner and access list, the started product, and the archives that the hidden packaging
// commands write. Run it inside Wine's own desktop (run-window-tests.sh).
//
//   setup_install_driver <folder for screenshots and result.txt>          the tests
//   setup_install_driver <folder for screenshots and result.txt> --demo   the tour: setup.exe as
//       built, with the demo archive beside it, through the whole install, a screenshot a step
//   setup_install_driver <folder> --bench <archive> <rounds> [<setup.exe>]   the install speed
//       against instarc.exe extract (bench/install-speed.sh)
//
// Everything the tests write lies below C:\e2e, which is made afresh on every run; shortcuts go
// where the prefix's registry says (the prefix's own HOME for the Desktop).

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Scenarios.h"

namespace {

using namespace driver;

int runTests(const Context& c) {
    removeTree(L"C:\\e2e");
    makeFolders(kWork);
    // The test product leaves its marker and ends at once.
    SetEnvironmentVariableW(L"SOLVAMIRENT_P_QUIT", L"1");

    installIntoNewFolder(c);
    installOverAnOldInstallation(c);
    installWithoutShortcutsAndAHugeEntry(c);
    answersThatStartNothing(c);
    missingArchive(c);
    damagedThenRepaired(c);
    folderOfAnotherUser(c);
    pathTooLong(c);
    notEnoughSpace(c);
    inputDuringUnpacking(c);
    plantedLibraries(c);
    packaging(c);
    removeInstallTraces();
    return finish(c.shots);
}

// --- The tour of the main job ----------------------------------------------------------------

int runDemo(const Context& c) {
    section("setup.exe with the demo archive beside it, through the whole install");
    const std::wstring exe = c.bin + L"setup.exe";
    const auto archive = readFile(c.bin + L"XVT_SETUP.inst");
    if (!check(archive.has_value(), "the demo archive lies beside setup.exe"))
        return finish(c.shots);
    const auto entries = readArchive(*archive);
    check(entries.has_value(),
          "it holds " + std::to_string(entries ? entries->size() : 0) + " files");
    removeShortcuts();

    Setup setup(exe, c.bin);
    if (!setup.open()) return finish(c.shots);
    const std::wstring target = text(setup.control(edDestFolder));
    note("proposed installation folder: " + utf8(target));
    SendMessageW(setup.control(edDestFolder), EM_SETSEL, 0x7FFF, 0x7FFF);
    screenshot(c.shots, setup.form(), L"01-window.png");

    {
        Click& click = setup.click(btnDestFolder);
        const HWND dialog = waitForTopWindow(setup.program().process(), L"#32770");
        if (check(dialog != nullptr, "\"...\" opens the folder dialog")) {
            Sleep(500);
            screenshot(c.shots, dialog, L"02-folder-dialog.png");
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            check(click.waitDone(), "cancelled: the proposal stays");
        }
    }

    const BarWatcher watcher(setup.control(pbProgress));
    const int width = watcher.width();
    bool pictured = false;
    setup.click(btnUnCompress);
    HWND box = nullptr;
    const DWORD start = GetTickCount();
    while (!box && GetTickCount() - start < 120000) {
        const int fill = watcher.fill();
        if (!pictured && fill > width / 5 && fill < width * 4 / 5) {
            screenshot(c.shots, setup.form(), L"03-progress.png");
            pictured = true;
        }
        const auto boxes = topWindows(setup.program().process(), L"TMessageForm");
        box = boxes.empty() ? nullptr : boxes.front();
    }
    if (!pictured) note("unpacking was too quick for a picture of the bar on its way");
    if (!checkConfirmation(setup, box)) return finish(c.shots);
    screenshot(c.shots, box, L"04-confirmation.png", 40);
    if (entries) checkTree(target, *entries, "installed");
    checkShortcuts(target + L"\\" + kProgram, true, false);

    answer(setup, box, Answer::ClickYes);
    setup.ended();
    // The product shows where it is installed; it is a program of its own now.
    HWND productBox = nullptr;
    waitFor(
        [&] {
            productBox = FindWindowW(L"#32770", L"SolvaMirent (P)");
            return productBox != nullptr && IsWindowVisible(productBox);
        },
        15000);
    if (check(productBox != nullptr, "the product was started and shows its window")) {
        Sleep(300);
        screenshot(c.shots, productBox, L"05-product.png", 40);
        PostMessageW(productBox, WM_COMMAND, IDOK, 0);
    }
    return finish(c.shots);
}

}  // namespace

int main() {
    const auto line = readCommandLine();
    if (!line) {
        std::fprintf(stderr,
                     "usage: setup_install_driver <folder for screenshots> [--demo | "
                     "--bench <archive> <rounds> [<setup.exe>]]\n");
        return 2;
    }
    Context context{line->bin, line->shots, {}, currentUser()};
    CoInitialize(nullptr);
    const std::vector<std::wstring>& options = line->options;
    if (!options.empty() && options.front() == L"--demo") return runDemo(context);
    if (options.size() >= 3 && options.front() == L"--bench") {
        const std::wstring setupExe = options.size() > 3 ? options[3] : context.bin + L"setup.exe";
        return runBenchmark(context, options[1], std::stoi(options[2]), setupExe);
    }
    const auto product = readFile(context.bin + L"..\\demo\\product\\" + kProgram);
    if (!check(product.has_value(), "the test product SOLVAMIRENT_P.EXE is built"))
        return finish(context.shots);
    context.product = *product;
    return runTests(context);
}
