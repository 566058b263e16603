// Installs that fail or are refused: each shows its error box, the window stays open, and
// what is on disk afterwards is what the failure allows.
#include "Scenarios.h"

#include <windows.h>

#include <string>

namespace driver {

void missingArchive(const Context& c) {
    section("no archive beside the program (Setup.exe): the error box, the window stays open");
    const std::wstring dist = distribute(c.bin, L"dist-fehlt", std::nullopt, L"Setup.exe");
    const std::wstring target = kWork + L"Fehlt";
    Setup setup(dist + L"Setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    {
        Click& click = setup.click(btnUnCompress);
        const std::wstring want =
            withFullStop(L"Datei " + dist + L"XVT_SETUP.inst" + L" kann nicht geöffnet werden. " +
                         systemText(ERROR_FILE_NOT_FOUND));
        checkErrorBox(c, setup, setup.waitForBox(), want, L"error-missing-archive.png");
        check(click.waitDone(), "the command has returned");
    }
    check(!exists(target), "no folder and no file was made");
    PostMessageW(setup.form(), WM_CLOSE, 0, 0);
    setup.ended();
}

void damagedThenRepaired(const Context& c) {
    section("a damaged archive fails; repaired, a second click installs from the first entry");
    const Tree tree = {{L"LIESMICH.txt", "Erste Datei\r\n"},
                       {L"Daten\\Messwerte.csv", measurements(20000)},
                       {L"Daten\\Vorlagen\\Bericht.txt", "Dritte Datei\r\n"}};
    const std::string broken = damaged(tree, 1);
    if (!check(!broken.empty(), "a damaged copy of the archive was made")) return;
    const std::wstring dist = distribute(c.bin, L"dist-kaputt", broken);
    const std::wstring target = kWork + L"Kaputt";
    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    {
        Click& click = setup.click(btnUnCompress);
        checkErrorBox(c, setup, setup.waitForBox(), L"zlib returned: data error.",
                      L"error-damaged-archive.png");
        check(click.waitDone(), "the command has returned");
    }
    checkTree(target, {tree[0]}, "the entry before the damage");
    check(!exists(target + L"\\Daten\\Vorlagen\\Bericht.txt"), "the entry after it was not read");

    writeFile(dist + L"XVT_SETUP.inst", archiveOf(tree));
    writeFile(target + L"\\LIESMICH.txt", "verändert");
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    checkTree(target, tree, "the second click installed everything, the first entry again");
    answer(setup, box, Answer::ClickCancel);
    setup.ended();
}

void folderOfAnotherUser(const Context& c) {
    section("an installation folder that another user owns is refused");
    const std::wstring target = L"C:\\e2e-fremd";
    const FolderSecurity before = readSecurity(target, c.user);
    if (!before.read || before.ownerIsUser) {
        note("skipped: no folder of another user was prepared (run-window-tests.sh as root)");
        return;
    }
    note("the folder belongs to " + utf8(before.owner));
    const std::wstring dist = distribute(c.bin, L"dist-fremd", archiveOf(smallTree(c)));
    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    {
        Click& click = setup.click(btnUnCompress);
        const std::wstring want = L"Der Installationsordner \"" + target + L"\" gehört dem " +
                                  L"Benutzer " + before.owner +
                                  L". In den Ordner eines anderen Benutzers wird nicht "
                                  L"installiert.";
        checkErrorBox(c, setup, setup.waitForBox(), want, L"error-foreign-folder.png");
        check(click.waitDone(), "the command has returned");
    }
    check(!exists(target + L"\\LIESMICH.txt") && !exists(target + L"\\" + kProgram),
          "nothing was unpacked there");
    PostMessageW(setup.form(), WM_CLOSE, 0, 0);
    setup.ended();
}

}  // namespace driver
