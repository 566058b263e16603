// Scenarios of a whole install: progress on screen, files, shortcuts, the folder's access
// list, the answers to the confirmation box and whether the product starts.
#include "Scenarios.h"

#include <windows.h>
#include <sddl.h>

#include <set>
#include <string>

namespace driver {

// Installs a small tree plus one large file into a fresh folder, watching the progress bar while
// it unpacks, then checks the confirmation box, the files, the access list and the shortcuts, and
// finally answers "&Ja" and expects the product to start.
void installIntoNewFolder(const Context& c) {
    section("install into a new folder: progress, shortcuts, \"&Ja\" starts the product");
    removeInstallTraces();
    Tree tree = smallTree(c);
    // A large file in the middle, for the bar to be watched during it: big enough to unpack
    // for a good second, over many of the bar's repaints, and quick to pack (it compresses).
    tree.insert(tree.begin() + 3,
                {L"Bibliothek\\Kurven.bin", noise(1 << 20, 7) + std::string(40 << 20, '\x7F')});
    // Gives the scenario its own distribution folder under kWork, holding a copy of setup.exe and
    // this tree's archive.
    const std::wstring dist = distribute(c.bin, L"dist-neu", archiveOf(tree));
    const std::wstring target = kWork + L"Programme\\SOLVAMIRENT_P";

    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    check(setup.ticked(), "the check box is ticked");
    screenshot(c.shots, setup.form(), L"install-1-window.png");

    const HWND bar = setup.control(pbProgress);
    // Built before the click, while the bar is still empty, so the colour it takes as the empty
    // track is the bar's unfilled background.
    const BarWatcher watcher(bar);
    const int width = watcher.width();
    std::set<int> partial;
    bool pictured = false;
    setup.click(btnUnCompress);
    HWND box = nullptr;
    const DWORD start = GetTickCount();
    // Samples the bar until the confirmation box appears or two minutes pass; the unsigned
    // subtraction of tick counts stays correct even if the counter wraps.
    while (!box && GetTickCount() - start < 120000) {
        const int fill = watcher.fill();
        // Only states strictly between empty and full count, and the set keeps each distinct fill
        // once. Three different partial widths therefore show that the bar really moved rather
        // than jumping from empty to full.
        if (fill > 0 && fill < width) partial.insert(fill);
        // Takes one picture near mid-way. For a bar 300 pixels wide, it is taken at the first fill
        // between 100 and 200.
        if (!pictured && fill > width / 3 && fill < width * 2 / 3) {
            screenshot(c.shots, setup.form(), L"install-2-progress.png");
            pictured = true;
        }
        // The confirmation box is found as a top-level window of the setup process with the class
        // name TMessageForm; the first one found ends the loop.
        const auto boxes = topWindows(setup.program().process(), L"TMessageForm");
        box = boxes.empty() ? nullptr : boxes.front();
        pumpMessages();
    }
    note("unpacking took " + std::to_string(GetTickCount() - start) + " ms");
    check(partial.size() >= 3, "the bar was seen moving: " + std::to_string(partial.size()) +
                                   " different partly filled states on screen");
    if (!checkConfirmation(setup, box)) return;
    screenshot(c.shots, box, L"install-3-confirmation.png", 40);
    checkText(text(setup.control(lblFilename)), L"Installation abgeschlossen", "the hidden label");
    // Insertion at index 3 leaves the last small file at the end of tree, so its size is the bar
    // maximum this check expects.
    check(barPosition(bar) == 0 && barMax(bar) == static_cast<int>(tree.back().data.size()),
          "the bar shows empty, its maximum the last file's size: " +
              std::to_string(barPosition(bar)) + " of " + std::to_string(barMax(bar)));

    checkTree(target, tree, "installed");
    checkOnlyTheUserWrites(target, c.user, true);
    checkShortcuts(target + L"\\" + kProgram, true, false);

    // Checks on the box happen before it is answered, because answering closes it and lets the
    // program go on to start the product.
    answer(setup, box, Answer::ClickYes);
    setup.ended();
    checkStarted(target, dist);
}

// Covers a target folder that already holds older files and is writable by everyone. The install
// must replace the archived files, keep the extra one and close the folder to other writers.
void installOverAnOldInstallation(const Context& c) {
    section("install over an older one: files replaced, folder closed, Quick Launch, Enter");
    removeInstallTraces();
    const Tree tree = smallTree(c);
    const std::wstring dist = distribute(c.bin, L"dist-alt", archiveOf(tree));
    const std::wstring target = kWork + L"Alt";
    writeTree(target, {{L"LIESMICH.txt", std::string(5000, 'x')},
                       {L"Daten\\Messwerte.csv", "alt"},
                       {L"Notizen.txt", "bleibt"}});
    // Left open to everybody, as an older installer might have left it.
    PSECURITY_DESCRIPTOR everybody = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                         &everybody, nullptr);
    SetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, everybody);
    LocalFree(everybody);
    // Proves that the preparation took effect, so the later check that only the user writes shows
    // a real change made by the install.
    check(!readSecurity(target, c.user).otherWriters.empty(),
          "before: others may write in the old folder");
    // With a Quick Launch folder recorded, the last flag of checkShortcuts is true here, where the
    // new-folder scenario passes false.
    recordQuickLaunch(quickLaunchFolder());

    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    checkTree(target, tree, "installed over the old files");
    check(readFile(target + L"\\Notizen.txt") == std::optional<std::string>("bleibt"),
          "a file that is not in the archive stays");
    checkOnlyTheUserWrites(target, c.user, false);
    checkShortcuts(target + L"\\" + kProgram, true, true);

    answer(setup, box, Answer::Enter);
    setup.ended();
    checkStarted(target, dist);
    // Clears the recorded Quick Launch folder so later scenarios run without it.
    recordQuickLaunch(L"");
}

// Unticked, with an entry that claims 3 GiB: the component reports a negative total for it.
void installWithoutShortcutsAndAHugeEntry(const Context& c) {
    section("check box unticked, an entry of 3 GiB by its size field, Escape");
    removeInstallTraces();
    const Tree tree = smallTree(c);
    const TreeFile huge{L"Daten\\Riesig.dat", noise(3000, 11)};
    // The extra entry carries 3000 real bytes, but its size field claims 0xC0000000, which is 3
    // GiB.
    const std::string archive = archiveOf(tree) + entryBytes(huge, 0xC0000000u);
    const std::wstring dist = distribute(c.bin, L"dist-ohne", archive);
    const std::wstring target = kWork + L"Ohne";

    Setup setup(dist + L"setup.exe", dist);
    if (!setup.open()) return;
    setup.setFolder(target);
    // BM_CLICK is posted and so handled later by the program, which is why the unticked state is
    // waited for rather than read at once.
    PostMessageW(setup.control(cb_1), BM_CLICK, 0, 0);
    check(waitFor([&] { return !setup.ticked(); }), "the check box is unticked");
    setup.click(btnUnCompress);
    const HWND box = setup.waitForBox();
    if (!checkConfirmation(setup, box)) return;
    const HWND bar = setup.control(pbProgress);
    // 0xC0000000 is 3221225472, and half of it, 0x60000000 (1610612736), still fits in the bar's
    // signed int range; the expected maximum is that halved value.
    check(barMax(bar) == 0x60000000 && barPosition(bar) == 0,
          "the 3 GiB entry went through the bar at half scale: maximum " +
              std::to_string(barMax(bar)) + ", position " + std::to_string(barPosition(bar)));
    Tree all = tree;
    all.push_back(huge);
    // The huge entry is expected on disk with only its 3000 real bytes, next to the normal tree.
    checkTree(target, all, "installed");
    checkShortcuts(target + L"\\" + kProgram, false, false);

    answer(setup, box, Answer::Escape);
    setup.ended();
    checkNotStarted(target);
}

// "Abbrechen" and the close box start nothing, for a normal and for an empty archive.
void answersThatStartNothing(const Context& c) {
    struct Case {
        const char* title;
        const wchar_t* name;
        bool empty;
        Answer answer;
    };
    const Case cases[] = {
        {"\"Abbrechen\" starts nothing", L"Abbrechen", false, Answer::ClickCancel},
        {"an empty archive: nothing unpacked, the box all the same; closing it starts nothing",
         L"Leer", true, Answer::CloseBox},
    };
    // A failed open or a missing box skips to the next case instead of ending the function, so
    // each case is always tried.
    for (const Case& k : cases) {
        section(k.title);
        removeInstallTraces();
        const Tree tree = k.empty ? Tree{} : smallTree(c);
        const std::wstring dist =
            distribute(c.bin, std::wstring(L"dist-") + k.name, archiveOf(tree));
        const std::wstring target = kWork + k.name;
        Setup setup(dist + L"setup.exe", dist);
        if (!setup.open()) continue;
        setup.setFolder(target);
        // The reference is kept so that, after the box is answered, the driver can confirm that
        // the button's command really returned.
        Click& click = setup.click(btnUnCompress);
        const HWND box = setup.waitForBox();
        if (!checkConfirmation(setup, box)) continue;
        if (k.empty) {
            const HWND bar = setup.control(pbProgress);
            // A progress bar's default range is 0 to 100, so a maximum of 100 shows the empty
            // archive never set a range.
            check(barMax(bar) == 100 && barPosition(bar) == 0,
                  "the bar stays empty with its range untouched");
            check(!exists(target), "no folder was made");
        } else {
            checkTree(target, tree, "installed");
        }
        // Shortcuts are checked in both cases, including the empty archive where nothing was
        // unpacked.
        checkShortcuts(target + L"\\" + kProgram, true, false);
        answer(setup, box, k.answer);
        check(click.waitDone(), std::string("the box closes on ") + describe(k.answer));
        setup.ended();
        checkNotStarted(target);
    }
}

}  // namespace driver
